#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "CoreAudioRealtimeBridge/CoreAudioRealtimeBridge.hpp"

namespace {

struct RingDelete {
    void operator()(TNDCoreAudioRTRing* ring) const { TNDCoreAudioRTDestroy(ring); }
};
using Ring = std::unique_ptr<TNDCoreAudioRTRing, RingDelete>;

Ring openRing(std::uint32_t slots, std::uint32_t buffers, std::uint32_t bytes, std::uint64_t generation = 1) {
    Ring ring(TNDCoreAudioRTCreate(slots, buffers, bytes));
    EXPECT_TRUE(ring != nullptr);
    EXPECT_TRUE(TNDCoreAudioRTBeginGeneration(ring.get(), generation));
    return ring;
}

TNDCoreAudioRTTelemetry telemetry(const TNDCoreAudioRTRing* ring) {
    TNDCoreAudioRTTelemetry counters;
    std::memset(&counters, 0xFF, sizeof counters);
    TNDCoreAudioRTCopyTelemetry(ring, &counters);
    return counters;
}

int32_t enqueue(TNDCoreAudioRTRing* ring, const std::vector<TNDCoreAudioRTBuffer>& buffers) {
    const TNDCoreAudioRTBufferList list{static_cast<std::uint32_t>(buffers.size()), buffers.data()};
    return TNDEnqueue(ring, &list);
}

TEST(CoreAudioRealtimeRingTest, RefusesInvalidLimitsAndGenerations) {
    EXPECT_EQ(TNDCoreAudioRTCreate(1, 32, 1024), nullptr);
    EXPECT_EQ(TNDCoreAudioRTCreate(2, 0, 1024), nullptr);
    EXPECT_EQ(TNDCoreAudioRTCreate(2, 32, 0), nullptr);
    EXPECT_EQ(TNDCoreAudioRTCreate(UINT32_MAX, UINT32_MAX, 1), nullptr);

    Ring ring(TNDCoreAudioRTCreate(4, 2, 64));
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(TNDCoreAudioRTBeginGeneration(ring.get(), 0));
    EXPECT_TRUE(TNDCoreAudioRTBeginGeneration(ring.get(), 7));
    EXPECT_FALSE(TNDCoreAudioRTBeginGeneration(ring.get(), 8));
    TNDCoreAudioRTSeal(ring.get());
    EXPECT_TRUE(TNDCoreAudioRTBeginGeneration(ring.get(), 8));
    EXPECT_FALSE(TNDCoreAudioRTBeginGeneration(nullptr, 9));

    const TNDCoreAudioRTTelemetry zeros = telemetry(nullptr);
    const TNDCoreAudioRTTelemetry expected{};
    EXPECT_EQ(std::memcmp(&zeros, &expected, sizeof zeros), 0);
    EXPECT_FALSE(TNDCoreAudioRTTryClaimWake(nullptr));
}

// Each case feeds one callback into a fresh open ring of 4 slots, 2 buffers and 64 bytes.
TEST(CoreAudioRealtimeRingTest, CountsEveryRefusedCallbackOnceAndStoresNothingOfIt) {
    const std::uint8_t bytes[64] = {1};
    struct Case {
        const char* name;
        std::vector<TNDCoreAudioRTBuffer> buffers;
        bool seal;
        bool pause;
        int32_t outcome;
        std::uint64_t TNDCoreAudioRTTelemetry::*counter;
    };
    const std::vector<Case> cases = {
        {"sealed", {{1, 4, bytes}}, true, false, TNDCoreAudioRTSealed, &TNDCoreAudioRTTelemetry::sealedCount},
        {"paused", {{1, 4, bytes}}, false, true, TNDCoreAudioRTPaused, &TNDCoreAudioRTTelemetry::pausedCount},
        {"no buffers", {}, false, false, TNDCoreAudioRTEmpty, &TNDCoreAudioRTTelemetry::emptyCount},
        {"only empty buffers", {{1, 0, bytes}, {1, 0, nullptr}}, false, false, TNDCoreAudioRTEmpty,
         &TNDCoreAudioRTTelemetry::emptyCount},
        {"too many buffers", {{1, 4, bytes}, {1, 4, bytes}, {1, 4, bytes}}, false, false, TNDCoreAudioRTTooManyBuffers,
         &TNDCoreAudioRTTelemetry::rejectedTooManyBuffersCount},
        {"data missing", {{1, 4, bytes}, {1, 4, nullptr}}, false, false, TNDCoreAudioRTMalformed,
         &TNDCoreAudioRTTelemetry::rejectedMalformedCount},
        {"two buffers over the slot", {{1, 40, bytes}, {1, 40, bytes}}, false, false, TNDCoreAudioRTOversized,
         &TNDCoreAudioRTTelemetry::rejectedOversizedCount},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Ring ring = openRing(4, 2, 64);
        if (test.seal) {
            TNDCoreAudioRTSeal(ring.get());
        }
        TNDCoreAudioRTSetPaused(ring.get(), test.pause);
        EXPECT_EQ(enqueue(ring.get(), test.buffers), test.outcome);
        const TNDCoreAudioRTTelemetry counters = telemetry(ring.get());
        EXPECT_EQ(counters.callbackCount, 1u);
        EXPECT_EQ(counters.*test.counter, 1u);
        EXPECT_EQ(counters.acceptedSlotCount, 0u);
        TNDCoreAudioRTReadView view{};
        EXPECT_FALSE(TNDCoreAudioRTBeginRead(ring.get(), &view));
        EXPECT_FALSE(TNDCoreAudioRTTryClaimWake(ring.get()));
    }
}

TEST(CoreAudioRealtimeRingTest, StoresNonEmptyBuffersBackToBackAndStampsTheGeneration) {
    Ring ring = openRing(4, 4, 64, 42);
    const std::uint8_t first[3] = {1, 2, 3};
    const std::uint8_t second[5] = {4, 5, 6, 7, 8};
    EXPECT_EQ(enqueue(ring.get(), {{2, 3, first}, {1, 0, nullptr}, {3, 5, second}}), TNDCoreAudioRTAccepted);

    TNDCoreAudioRTReadView view{};
    ASSERT_TRUE(TNDCoreAudioRTBeginRead(ring.get(), &view));
    EXPECT_EQ(view.generation, 42u);
    EXPECT_EQ(view.bufferCount, 2u);
    EXPECT_EQ(view.byteCount, 8u);
    EXPECT_EQ(view.buffers[0].channelCount, 2u);
    EXPECT_EQ(view.buffers[0].byteOffset, 0u);
    EXPECT_EQ(view.buffers[1].channelCount, 3u);
    EXPECT_EQ(view.buffers[1].byteSize, 5u);
    EXPECT_EQ(view.buffers[1].byteOffset, 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(view.bytes, view.bytes + 8), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    TNDCoreAudioRTEndRead(ring.get());
    EXPECT_FALSE(TNDCoreAudioRTBeginRead(ring.get(), &view));

    const TNDCoreAudioRTTelemetry counters = telemetry(ring.get());
    EXPECT_EQ(counters.acceptedSlotCount, 1u);
    EXPECT_EQ(counters.acceptedBufferCount, 2u);
    EXPECT_EQ(counters.acceptedByteCount, 8u);
}

TEST(CoreAudioRealtimeRingTest, KeepsOneSlotFreeAndCoalescesWakes) {
    Ring ring = openRing(65, 32, 262144);
    const std::uint8_t sample[4] = {};
    for (int callback = 0; callback < 64; ++callback) {
        ASSERT_EQ(TNDCoreAudioRTIOProc(ring.get(), sample, sizeof sample, 1), 0);
    }
    TNDCoreAudioRTIOProc(ring.get(), sample, sizeof sample, 1);
    TNDCoreAudioRTTelemetry counters = telemetry(ring.get());
    EXPECT_EQ(counters.acceptedSlotCount, 64u);
    EXPECT_EQ(counters.rejectedFullCount, 1u);
    EXPECT_EQ(counters.wakeTransitionCount, 1u);
    EXPECT_EQ(counters.coalescedWakeCount, 63u);
    EXPECT_TRUE(TNDCoreAudioRTTryClaimWake(ring.get()));
    EXPECT_FALSE(TNDCoreAudioRTTryClaimWake(ring.get()));

    // Reading one slot frees one; the read index wraps at the slot count.
    for (int round = 0; round < 70; ++round) {
        TNDCoreAudioRTReadView view{};
        ASSERT_TRUE(TNDCoreAudioRTBeginRead(ring.get(), &view));
        TNDCoreAudioRTEndRead(ring.get());
        EXPECT_EQ(TNDCoreAudioRTIOProc(ring.get(), sample, sizeof sample, 1), 0);
        EXPECT_EQ(telemetry(ring.get()).rejectedFullCount, 1u);
    }
    counters = telemetry(ring.get());
    EXPECT_EQ(counters.acceptedSlotCount, 134u);
    EXPECT_EQ(counters.wakeTransitionCount, 2u);

    // A sealed ring keeps what it published.
    TNDCoreAudioRTSeal(ring.get());
    TNDCoreAudioRTIOProc(ring.get(), sample, sizeof sample, 1);
    EXPECT_EQ(telemetry(ring.get()).sealedCount, 1u);
    int left = 0;
    TNDCoreAudioRTReadView view{};
    while (TNDCoreAudioRTBeginRead(ring.get(), &view)) {
        TNDCoreAudioRTEndRead(ring.get());
        ++left;
    }
    EXPECT_EQ(left, 64);
}

// One producer and one consumer thread: every accepted slot arrives once, in order, intact.
TEST(CoreAudioRealtimeRingTest, TwoThreadsPassARunningSequenceWithoutLossOrTearing) {
    constexpr std::uint32_t callbacks = 100000;
    Ring ring = openRing(8, 1, 256);
    std::thread producer([&] {
        std::uint32_t next = 0;
        std::uint32_t words[16];
        while (next < callbacks) {
            const std::uint32_t count = 1 + next % 16;
            for (std::uint32_t word = 0; word < count; ++word) {
                words[word] = next;
            }
            if (enqueue(ring.get(), {{1, static_cast<std::uint32_t>(count * sizeof(std::uint32_t)), words}}) ==
                TNDCoreAudioRTAccepted) {
                ++next;
            }
        }
    });
    std::uint32_t expected = 0;
    bool intact = true;
    while (expected < callbacks && intact) {
        TNDCoreAudioRTReadView view{};
        if (!TNDCoreAudioRTBeginRead(ring.get(), &view)) {
            std::this_thread::yield();
            continue;
        }
        const auto* words = reinterpret_cast<const std::uint32_t*>(view.bytes);
        intact = view.byteCount == (1 + expected % 16) * sizeof(std::uint32_t) && words[0] == expected &&
                 words[view.byteCount / sizeof(std::uint32_t) - 1] == expected;
        TNDCoreAudioRTEndRead(ring.get());
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(intact) << "slot " << expected - 1;
    EXPECT_EQ(expected, callbacks);
    EXPECT_EQ(telemetry(ring.get()).acceptedSlotCount, callbacks);
}

}  // namespace
