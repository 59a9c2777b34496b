#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// One speaker a stop identified. Microphone clusters carry keys prefixed "mic:".
struct MeetingSpeakerOutcome {
    std::string clusterKey;
    std::string displayLabel;
    std::optional<std::string> matchedProfileID;
    std::optional<double> similarity;
    double speechSeconds = 0;
    std::optional<std::vector<float>> embedding;
    bool isOwnerBleed = false;
    bool isNewProfileCandidate = false;
    bool isEchoMerged = false;
    std::optional<std::string> suggestedName;
    std::optional<std::string> suggestionSource;  // "calendar", "llm" or "ui"

    bool operator==(const MeetingSpeakerOutcome&) const = default;
};

// One voice sample cut automatically for a speaker, in a temporary WAV file; times in seconds of
// the meeting's system recording.
struct AutoSpeakerSampleClip {
    std::string clusterKey;
    std::string tempAudioPath;
    double seconds = 0;
    // The clean single-speaker run the clip was taken from.
    double cleanRunSeconds = 0;
    double startSeconds = 0;
    double endSeconds = 0;
    bool operator==(const AutoSpeakerSampleClip&) const = default;
};

}  // namespace tandrel
