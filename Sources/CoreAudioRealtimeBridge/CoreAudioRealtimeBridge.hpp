#pragma once

// A fixed-capacity, lock-free ring of slots between the sound server's capture callback (one
// producer, on the server connection's thread) and the system-audio recorder (one consumer, on its
// processing queue). Each slot holds the buffers of one callback. The producer path takes no
// lock, allocates nothing and never waits; everything is allocated by TNDCoreAudioRTCreate.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TNDCoreAudioRTRing TNDCoreAudioRTRing;

// One buffer handed to the producer: interleaved samples of `channelCount` channels.
typedef struct TNDCoreAudioRTBuffer {
    uint32_t channelCount;
    uint32_t byteSize;
    const void* data;
} TNDCoreAudioRTBuffer;

typedef struct TNDCoreAudioRTBufferList {
    uint32_t bufferCount;
    const TNDCoreAudioRTBuffer* buffers;
} TNDCoreAudioRTBufferList;

// Where one stored buffer sits in its slot.
typedef struct TNDCoreAudioRTBufferDescriptor {
    uint32_t channelCount;
    uint32_t byteSize;
    uint32_t byteOffset;
} TNDCoreAudioRTBufferDescriptor;

typedef struct TNDCoreAudioRTReadView {
    uint64_t generation;
    uint32_t bufferCount;
    uint32_t byteCount;
    const TNDCoreAudioRTBufferDescriptor* buffers;
    const uint8_t* bytes;
} TNDCoreAudioRTReadView;

typedef struct TNDCoreAudioRTTelemetry {
    uint64_t callbackCount;
    uint64_t acceptedSlotCount;
    uint64_t acceptedBufferCount;
    uint64_t acceptedByteCount;
    uint64_t emptyCount;
    uint64_t rejectedFullCount;
    uint64_t rejectedTooManyBuffersCount;
    uint64_t rejectedOversizedCount;
    uint64_t rejectedMalformedCount;
    uint64_t rejectedConcurrentProducerCount;
    uint64_t sealedCount;
    uint64_t pausedCount;
    uint64_t wakeTransitionCount;
    uint64_t coalescedWakeCount;
} TNDCoreAudioRTTelemetry;

// What one enqueue did with its callback's audio.
enum {
    TNDCoreAudioRTAccepted = 0,
    TNDCoreAudioRTSealed = 1,
    TNDCoreAudioRTPaused = 2,
    TNDCoreAudioRTEmpty = 3,
    TNDCoreAudioRTFull = 4,
    TNDCoreAudioRTTooManyBuffers = 5,
    TNDCoreAudioRTOversized = 6,
    TNDCoreAudioRTMalformed = 7,
    TNDCoreAudioRTConcurrentProducer = 8,
};

// A zeroed, sealed ring; null when slotCount < 2, a maximum is 0, the descriptor table would not
// fit in 64 bits, or memory is short. One slot always stays free: S slots hold S - 1 callbacks.
TNDCoreAudioRTRing* TNDCoreAudioRTCreate(uint32_t slotCount, uint32_t maximumBuffersPerSlot,
                                         uint32_t maximumBytesPerSlot);
// Only once no producer can still reach the ring. Null is accepted.
void TNDCoreAudioRTDestroy(TNDCoreAudioRTRing* ring);
// Opens intake under `generation` (not 0); false when the ring is null or already open.
bool TNDCoreAudioRTBeginGeneration(TNDCoreAudioRTRing* ring, uint64_t generation);
void TNDCoreAudioRTSetPaused(TNDCoreAudioRTRing* ring, bool paused);
// Closes intake; what was published stays readable.
void TNDCoreAudioRTSeal(TNDCoreAudioRTRing* ring);

// The producer step: copies the non-empty buffers into the next slot whole, or drops the
// callback and counts why. Returns one of the outcomes above.
int32_t TNDEnqueue(TNDCoreAudioRTRing* ring, const TNDCoreAudioRTBufferList* input);
// The sound server's read callback: one interleaved buffer, `clientData` the ring. Always 0.
int32_t TNDCoreAudioRTIOProc(void* clientData, const void* data, size_t byteSize, uint32_t channelCount);

// Consumer side, one thread.
bool TNDCoreAudioRTBeginRead(TNDCoreAudioRTRing* ring, TNDCoreAudioRTReadView* view);
void TNDCoreAudioRTEndRead(TNDCoreAudioRTRing* ring);
// Clears the wake flag and tells whether a slot was published since the last claim.
bool TNDCoreAudioRTTryClaimWake(TNDCoreAudioRTRing* ring);
// Zeroes `out`, then copies the ring's counters when there is a ring.
void TNDCoreAudioRTCopyTelemetry(const TNDCoreAudioRTRing* ring, TNDCoreAudioRTTelemetry* out);

#ifdef __cplusplus
}
#endif
