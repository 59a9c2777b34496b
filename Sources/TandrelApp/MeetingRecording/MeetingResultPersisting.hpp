#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/MeetingLifecycleError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingSessionResult.hpp"

namespace tandrel {

// The completed row a stop wrote, and the recording that could not be attached to it.
struct CompletedMeetingPersistenceResult {
    std::int64_t meetingID = 0;
    // Always failedToSaveRecording: the meeting was saved but its recording was not attached.
    std::optional<MeetingLifecycleError> recordingError;
};

// What the stop task needs of completed-meeting persistence: the saved copy of a stop job's
// recording before anything is written, then the library writes with their announcements.
// Main thread only.
class MeetingResultPersisting {
public:
    virtual ~MeetingResultPersisting() = default;
    // The saved copy of the chosen promoted medium; none without a promotion or when nothing is
    // to be saved.
    virtual Task<std::optional<std::filesystem::path>> prepareStopJobSavedRecording(const MeetingSessionResult& result,
                                                                                   bool shouldSave) = 0;
    // Writes the finished meeting (completing its stop job in the same transaction when it has
    // one), stores its speakers, then runs the meeting hook and announces the notes.
    virtual Task<CompletedMeetingPersistenceResult> persistCompletedMeetingResultAndDispatchHook(
        const MeetingSessionResult& result, std::optional<std::int64_t> existingMeetingID,
        std::optional<bool> recordingSaveDecision,
        std::optional<std::filesystem::path> preparedStopJobSavedRecordingURL) = 0;
};

}  // namespace tandrel
