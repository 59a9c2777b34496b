#pragma once

#include <string>

namespace tandrel {

// One transcript segment with its time span in seconds on the meeting timeline.
struct TranscriptTimedText {
    double start = 0;
    double end = 0;
    std::string text;

    // end − start, or 0 when that is not positive.
    double duration() const { return end > start ? end - start : 0; }

    bool operator==(const TranscriptTimedText&) const = default;
};

}  // namespace tandrel
