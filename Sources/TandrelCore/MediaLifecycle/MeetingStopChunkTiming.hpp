#pragma once

#include <cstdint>

namespace tandrel {

// Where the last chunk of one audio stream lies in that stream: a start sample index of at least 0
// and a sample count of at least 1 whose sum fits a signed 64-bit value.
struct MeetingStopChunkTiming {
    std::int64_t startSampleIndex = 0;
    std::int64_t sampleCount = 0;
    bool operator==(const MeetingStopChunkTiming&) const = default;
};

}  // namespace tandrel
