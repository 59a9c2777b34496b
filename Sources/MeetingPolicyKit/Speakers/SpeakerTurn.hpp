#pragma once

#include <string>

namespace tandrel {

// One diarization turn on the meeting timeline, in seconds.
struct SpeakerTurn {
    std::string speakerKey;
    double start = 0;
    double end = 0;

    // end − start, or 0 when that is negative.
    double duration() const { return end > start ? end - start : 0; }

    bool operator==(const SpeakerTurn&) const = default;
};

}  // namespace tandrel
