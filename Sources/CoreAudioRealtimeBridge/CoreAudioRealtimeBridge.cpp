#include "CoreAudioRealtimeBridge/CoreAudioRealtimeBridge.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

struct SlotEntry {
    std::uint64_t generation;
    std::uint32_t bufferCount;
    std::uint32_t byteCount;
};

enum Counter : int {
    callbackCount,
    acceptedSlotCount,
    acceptedBufferCount,
    acceptedByteCount,
    emptyCount,
    rejectedFullCount,
    rejectedTooManyBuffersCount,
    rejectedOversizedCount,
    rejectedMalformedCount,
    rejectedConcurrentProducerCount,
    sealedCount,
    pausedCount,
    wakeTransitionCount,
    coalescedWakeCount,
    counterTotal,
};
static_assert(sizeof(TNDCoreAudioRTTelemetry) == counterTotal * sizeof(std::uint64_t));

}  // namespace

struct TNDCoreAudioRTRing {
    std::uint32_t slotCount;
    std::uint32_t maximumBuffersPerSlot;
    std::uint32_t maximumBytesPerSlot;
    SlotEntry* slots;
    TNDCoreAudioRTBufferDescriptor* bufferTable;
    std::uint8_t* data;
    alignas(64) std::atomic<std::uint32_t> writeIndex;
    alignas(64) std::atomic<std::uint32_t> readIndex;
    std::uint64_t generation;
    std::atomic<bool> active;
    std::atomic<bool> paused;
    std::atomic<bool> wakePending;
    std::atomic<bool> producerBusy;
    std::atomic<std::uint64_t> counters[counterTotal];
};

namespace {

void bump(TNDCoreAudioRTRing* ring, Counter counter, std::uint64_t amount = 1) {
    ring->counters[counter].fetch_add(amount, std::memory_order_relaxed);
}

// Steps 4 to 8 of an enqueue, with the producer guard held; counts nothing itself.
int32_t enqueueGuarded(TNDCoreAudioRTRing* ring, const TNDCoreAudioRTBufferList* input, Counter& counter) {
    if (!ring->active.load(std::memory_order_acquire)) {
        counter = sealedCount;
        return TNDCoreAudioRTSealed;
    }
    if (ring->paused.load(std::memory_order_acquire)) {
        counter = pausedCount;
        return TNDCoreAudioRTPaused;
    }
    if (input == nullptr || input->bufferCount == 0 || input->buffers == nullptr) {
        counter = emptyCount;
        return TNDCoreAudioRTEmpty;
    }
    if (input->bufferCount > ring->maximumBuffersPerSlot) {
        counter = rejectedTooManyBuffersCount;
        return TNDCoreAudioRTTooManyBuffers;
    }
    const std::uint32_t write = ring->writeIndex.load(std::memory_order_relaxed);
    const std::uint32_t next = write + 1 == ring->slotCount ? 0 : write + 1;
    if (next == ring->readIndex.load(std::memory_order_acquire)) {
        counter = rejectedFullCount;
        return TNDCoreAudioRTFull;
    }
    std::uint32_t total = 0;
    std::uint32_t stored = 0;
    for (std::uint32_t index = 0; index < input->bufferCount; ++index) {
        const TNDCoreAudioRTBuffer& buffer = input->buffers[index];
        if (buffer.byteSize == 0) {
            continue;
        }
        if (buffer.data == nullptr) {
            counter = rejectedMalformedCount;
            return TNDCoreAudioRTMalformed;
        }
        if (buffer.byteSize > ring->maximumBytesPerSlot - total) {
            counter = rejectedOversizedCount;
            return TNDCoreAudioRTOversized;
        }
        total += buffer.byteSize;
        ++stored;
    }
    if (stored == 0) {
        counter = emptyCount;
        return TNDCoreAudioRTEmpty;
    }
    TNDCoreAudioRTBufferDescriptor* descriptors =
        ring->bufferTable + static_cast<std::size_t>(write) * ring->maximumBuffersPerSlot;
    std::uint8_t* bytes = ring->data + static_cast<std::size_t>(write) * ring->maximumBytesPerSlot;
    std::uint32_t offset = 0;
    std::uint32_t position = 0;
    for (std::uint32_t index = 0; index < input->bufferCount; ++index) {
        const TNDCoreAudioRTBuffer& buffer = input->buffers[index];
        if (buffer.byteSize == 0) {
            continue;
        }
        descriptors[position++] = {buffer.channelCount, buffer.byteSize, offset};
        std::memcpy(bytes + offset, buffer.data, buffer.byteSize);
        offset += buffer.byteSize;
    }
    ring->slots[write] = {ring->generation, stored, total};
    ring->writeIndex.store(next, std::memory_order_release);
    bump(ring, acceptedSlotCount);
    bump(ring, acceptedBufferCount, stored);
    bump(ring, acceptedByteCount, total);
    counter = ring->wakePending.exchange(true, std::memory_order_acq_rel) ? coalescedWakeCount : wakeTransitionCount;
    return TNDCoreAudioRTAccepted;
}

}  // namespace

extern "C" {

TNDCoreAudioRTRing* TNDCoreAudioRTCreate(uint32_t slotCount, uint32_t maximumBuffersPerSlot,
                                         uint32_t maximumBytesPerSlot) {
    if (slotCount < 2 || maximumBuffersPerSlot == 0 || maximumBytesPerSlot == 0) {
        return nullptr;
    }
    const std::uint64_t entries = static_cast<std::uint64_t>(slotCount) * maximumBuffersPerSlot;
    if (entries > std::numeric_limits<std::uint64_t>::max() / sizeof(TNDCoreAudioRTBufferDescriptor)) {
        return nullptr;
    }
    // Value-initialised: indices 0, flags clear, counters 0.
    auto* ring = new (std::nothrow) TNDCoreAudioRTRing{};
    if (ring == nullptr) {
        return nullptr;
    }
    ring->slots = static_cast<SlotEntry*>(std::calloc(slotCount, sizeof(SlotEntry)));
    ring->bufferTable = static_cast<TNDCoreAudioRTBufferDescriptor*>(
        std::calloc(static_cast<std::size_t>(entries), sizeof(TNDCoreAudioRTBufferDescriptor)));
    ring->data = static_cast<std::uint8_t*>(std::calloc(slotCount, maximumBytesPerSlot));
    if (ring->slots == nullptr || ring->bufferTable == nullptr || ring->data == nullptr) {
        TNDCoreAudioRTDestroy(ring);
        return nullptr;
    }
    ring->slotCount = slotCount;
    ring->maximumBuffersPerSlot = maximumBuffersPerSlot;
    ring->maximumBytesPerSlot = maximumBytesPerSlot;
    ring->producerBusy.store(false, std::memory_order_release);
    return ring;
}

void TNDCoreAudioRTDestroy(TNDCoreAudioRTRing* ring) {
    if (ring == nullptr) {
        return;
    }
    std::free(ring->data);
    std::free(ring->bufferTable);
    std::free(ring->slots);
    delete ring;
}

bool TNDCoreAudioRTBeginGeneration(TNDCoreAudioRTRing* ring, uint64_t generation) {
    if (ring == nullptr || generation == 0 || ring->active.load(std::memory_order_acquire)) {
        return false;
    }
    ring->generation = generation;
    ring->paused.store(false, std::memory_order_release);
    ring->active.store(true, std::memory_order_release);
    return true;
}

void TNDCoreAudioRTSetPaused(TNDCoreAudioRTRing* ring, bool paused) {
    if (ring != nullptr) {
        ring->paused.store(paused, std::memory_order_release);
    }
}

void TNDCoreAudioRTSeal(TNDCoreAudioRTRing* ring) {
    if (ring != nullptr) {
        ring->active.store(false, std::memory_order_release);
        ring->paused.store(false, std::memory_order_release);
    }
}

int32_t TNDEnqueue(TNDCoreAudioRTRing* ring, const TNDCoreAudioRTBufferList* input) {
    bump(ring, callbackCount);
    if (!ring->active.load(std::memory_order_acquire)) {
        bump(ring, sealedCount);
        return TNDCoreAudioRTSealed;
    }
    if (ring->paused.load(std::memory_order_acquire)) {
        bump(ring, pausedCount);
        return TNDCoreAudioRTPaused;
    }
    if (ring->producerBusy.exchange(true, std::memory_order_acquire)) {
        bump(ring, rejectedConcurrentProducerCount);
        return TNDCoreAudioRTConcurrentProducer;
    }
    Counter counter = emptyCount;
    const int32_t outcome = enqueueGuarded(ring, input, counter);
    bump(ring, counter);
    ring->producerBusy.store(false, std::memory_order_release);
    return outcome;
}

// Runs on the sound server connection's thread for every captured fragment.
int32_t TNDCoreAudioRTIOProc(void* clientData, const void* data, size_t byteSize, uint32_t channelCount) {
    auto* ring = static_cast<TNDCoreAudioRTRing*>(clientData);
    if (ring == nullptr) {
        return 0;
    }
    const TNDCoreAudioRTBuffer buffer{channelCount,
                                      byteSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(byteSize), data};
    const TNDCoreAudioRTBufferList list{1, &buffer};
    TNDEnqueue(ring, &list);
    return 0;
}

bool TNDCoreAudioRTBeginRead(TNDCoreAudioRTRing* ring, TNDCoreAudioRTReadView* view) {
    if (ring == nullptr || view == nullptr) {
        return false;
    }
    const std::uint32_t read = ring->readIndex.load(std::memory_order_relaxed);
    if (read == ring->writeIndex.load(std::memory_order_acquire)) {
        return false;
    }
    const SlotEntry& slot = ring->slots[read];
    view->generation = slot.generation;
    view->bufferCount = slot.bufferCount;
    view->byteCount = slot.byteCount;
    view->buffers = ring->bufferTable + static_cast<std::size_t>(read) * ring->maximumBuffersPerSlot;
    view->bytes = ring->data + static_cast<std::size_t>(read) * ring->maximumBytesPerSlot;
    return true;
}

void TNDCoreAudioRTEndRead(TNDCoreAudioRTRing* ring) {
    if (ring == nullptr) {
        return;
    }
    const std::uint32_t read = ring->readIndex.load(std::memory_order_relaxed);
    if (read == ring->writeIndex.load(std::memory_order_acquire)) {
        return;  // nothing was read
    }
    ring->readIndex.store(read + 1 == ring->slotCount ? 0 : read + 1, std::memory_order_release);
}

bool TNDCoreAudioRTTryClaimWake(TNDCoreAudioRTRing* ring) {
    return ring != nullptr && ring->wakePending.exchange(false, std::memory_order_acq_rel);
}

void TNDCoreAudioRTCopyTelemetry(const TNDCoreAudioRTRing* ring, TNDCoreAudioRTTelemetry* out) {
    if (out == nullptr) {
        return;
    }
    std::uint64_t values[counterTotal] = {};
    if (ring != nullptr) {
        for (int counter = 0; counter < counterTotal; ++counter) {
            values[counter] = ring->counters[counter].load(std::memory_order_relaxed);
        }
    }
    std::memcpy(out, values, sizeof values);
}

}  // extern "C"
