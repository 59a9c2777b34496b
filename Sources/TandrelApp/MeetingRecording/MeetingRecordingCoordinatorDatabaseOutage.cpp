#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {

void MeetingRecordingCoordinator::cancelDeferredDatabaseWritesForOutage() {
    // The cached notes stay: they are written when the library returns.
    cancelAllLiveManualNotesPersistWorkItems();
}

void MeetingRecordingCoordinator::suspendForDatabaseOutage() {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    // The hotkey does nothing until the operational services configure it again.
    stopMeetingRecordingHotkeyMonitor();
    // A recording meeting keeps capturing; only its finalisation waits for the library.
    if (activeMeetingSession_) {
        return;
    }
    if (startingMeetingSession_) {
        // Audio already committed is published and stopped by the start flow itself.
        if (startingMeetingSession_->startOwnership().requestStop() == MeetingStartOwnershipState::cancellationRequestedBeforeCommit &&
            meetingStartTask_) {
            meetingStartTask_->cancel();
        }
        return;
    }
    if (meetingStartTask_) {
        meetingStartTask_->cancel();
    }
}

void MeetingRecordingCoordinator::reconcileDeferredMeetingStartFailuresAfterDatabaseRecovery() {
    DictationStore& store = app_.dictationStore();
    // In ascending order; the first failure is thrown and leaves it and the later ones deferred.
    for (const std::int64_t id : std::set(deferredMeetingStartFailureIDs_)) {
        if (const auto title = liveMeetingTitleCache_.find(id); title != liveMeetingTitleCache_.end()) {
            store.updateMeetingTitle(id, title->second);
        }
        if (const std::optional<std::string> notes = cachedMeetingManualNotes(id)) {
            store.updateMeetingManualNotes(id, *notes);
        }
        store.preserveFailedLiveMeeting(id, currentSystemDate(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        MeetingMediaDeletionSnapshot{});
        liveMeetingTitleCache_.erase(id);
        clearCachedMeetingManualNotes(id);
        deferredMeetingStartFailureIDs_.erase(id);
    }
}

void MeetingRecordingCoordinator::requireMeetingFinalizationDatabase() {
    if (app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting)) {
        return;
    }
    // Checking, or available again by now: the write cannot be made in this attempt.
    throw DatabaseUnavailableError(app_.databaseAvailability().reason().value_or(DatabaseUnavailableReasonCode::writeFailed));
}

}  // namespace tandrel
