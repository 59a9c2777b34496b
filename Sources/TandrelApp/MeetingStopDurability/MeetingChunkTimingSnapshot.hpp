#pragma once

#include <cstdint>

namespace tandrel {

// A closed or halted chunk's position, in samples at 16 kHz from the start of its stream.
struct MeetingChunkTimingSnapshot {
    std::int64_t startSampleIndex = 0;
    std::int64_t sampleCount = 0;
    bool operator==(const MeetingChunkTimingSnapshot&) const = default;
};

}  // namespace tandrel
