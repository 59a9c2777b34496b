#pragma once

#include <string>

namespace tandrel {

// One speaker turn as diarization reports it: the speaker's identifier and its span in seconds
// from the start of the recording.
struct TimedSpeakerSegment {
    std::string speakerId;
    float startTimeSeconds = 0;
    float endTimeSeconds = 0;
    bool operator==(const TimedSpeakerSegment&) const = default;
};

}  // namespace tandrel
