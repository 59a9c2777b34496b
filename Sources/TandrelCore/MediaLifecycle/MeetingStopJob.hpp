#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecordingSavePolicy.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopChunkTiming.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobMedia.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobState.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopRecordKey.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopSaveDecision.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopTranscriptionContext.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// A stored stop job as the library returns it. Made only by the library store's row reader, which
// returns only jobs that keep every invariant of the stop-job tables.
struct MeetingStopJob {
    explicit MeetingStopJob(MeetingStopRecordKey) {}

    UUID jobID;
    UUID sessionID;
    std::int64_t meetingID = 0;
    MeetingStopJobState state = MeetingStopJobState::promoting;
    MeetingRecordingSavePolicy savePolicy = MeetingRecordingSavePolicy::prompt;
    // Always consistent with `savePolicy`.
    std::optional<MeetingStopSaveDecision> saveDecision;
    // The user's decision for a claimed job without a transcription context; overrides
    // `saveDecision` and need not agree with the policy.
    std::optional<MeetingStopSaveDecision> recoverySaveDecision;
    Date meetingStart;
    Date endedAt;
    std::optional<MeetingStopChunkTiming> lastMicChunkTiming;
    std::optional<MeetingStopChunkTiming> lastSystemChunkTiming;
    std::optional<MeetingStopTranscriptionContext> transcriptionContext;
    std::optional<std::string> claimOwner;
    std::optional<Date> claimExpiresAt;
    std::int64_t attemptCount = 0;
    Date createdAt;
    Date updatedAt;
    // In the order of the stored role texts.
    std::vector<MeetingStopJobMedia> media;

    // The only reading of a job's decision: the recovery decision when present, else the save decision.
    std::optional<MeetingStopSaveDecision> resolvedSaveDecision() const {
        return recoverySaveDecision ? recoverySaveDecision : saveDecision;
    }

    bool operator==(const MeetingStopJob&) const = default;
};

}  // namespace tandrel
