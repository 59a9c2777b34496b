#pragma once

#include <string>
#include <vector>

namespace tandrel {

// One microphone diarization segment as the microphone-channel split labels it: "owner" for the
// device owner, a guest speaker id otherwise. Times in seconds on the meeting timeline.
struct MicDiarSegment {
    std::string speakerId;
    double start = 0;
    double end = 0;
    std::vector<float> embedding;

    // end − start, or 0 when that is negative.
    double duration() const { return end > start ? end - start : 0; }

    bool operator==(const MicDiarSegment&) const = default;
};

}  // namespace tandrel
