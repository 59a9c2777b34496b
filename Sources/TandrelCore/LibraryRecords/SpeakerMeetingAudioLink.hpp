#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel {

// A meeting in which a profile spoke, with that meeting's audio paths.
struct SpeakerMeetingAudioLink {
    std::int64_t meetingID;
    std::string clusterKey;
    double speechSeconds;
    std::optional<std::string> micAudioPath;
    std::optional<std::string> systemAudioPath;
    std::optional<std::string> savedRecordingPath;

    bool operator==(const SpeakerMeetingAudioLink&) const = default;
};

}  // namespace tandrel
