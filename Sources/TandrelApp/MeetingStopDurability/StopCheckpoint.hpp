#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// Where the last chunk of one stream lay in the session when capture halted.
struct MeetingChunkTimingSnapshot {
    std::int64_t startSampleIndex = 0;
    std::int64_t sampleCount = 0;
    bool operator==(const MeetingChunkTimingSnapshot&) const = default;
};

// What the meeting session's halt hands to the stop: its times, the last chunk timings and the
// final files (each only when the session had it). The session builds it; the stop only reads it.
struct StopCheckpoint {
    struct HaltArtifacts {
        Date meetingStart;
        Date endTime;
        std::optional<MeetingChunkTimingSnapshot> lastChunkTiming;
        std::optional<std::filesystem::path> lastRawMicURL;
        std::optional<MeetingChunkTimingSnapshot> lastSystemChunkTiming;
        std::optional<std::filesystem::path> lastSystemChunkURL;
        std::optional<std::filesystem::path> rawStreamingMicURL;
        std::optional<std::filesystem::path> retainedRecordingURL;
        std::optional<std::filesystem::path> systemAudioURL;
    };
};

}  // namespace tandrel
