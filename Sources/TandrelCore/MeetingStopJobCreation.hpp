#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TandrelCore/Date.hpp"
#include "TandrelCore/MeetingRecordingSavePolicy.hpp"
#include "TandrelCore/MeetingStopChunkTiming.hpp"
#include "TandrelCore/MeetingStopJobMediaSeed.hpp"
#include "TandrelCore/MeetingStopTranscriptionContext.hpp"
#include "TandrelCore/UUID.hpp"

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
