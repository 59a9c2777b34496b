#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecordingSavePolicy.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopChunkTiming.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobMediaSeed.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopTranscriptionContext.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// Everything needed to record a new stop job (state promoting). Construction checks nothing; the
// store validates it before writing.
struct MeetingStopJobCreation {
    UUID jobID;
    UUID sessionID;
    std::int64_t meetingID = 0;
    MeetingRecordingSavePolicy savePolicy = MeetingRecordingSavePolicy::prompt;
    Date meetingStart;
    Date endedAt;
    // Present exactly when `media` has a seed of the matching last-chunk role.
    std::optional<MeetingStopChunkTiming> lastMicChunkTiming;
    std::optional<MeetingStopChunkTiming> lastSystemChunkTiming;
    std::optional<MeetingStopTranscriptionContext> transcriptionContext;
    std::vector<MeetingStopJobMediaSeed> media;
    bool operator==(const MeetingStopJobCreation&) const = default;
};

}  // namespace tandrel
