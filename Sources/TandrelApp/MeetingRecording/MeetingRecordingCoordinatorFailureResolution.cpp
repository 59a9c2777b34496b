#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionOutboxFileStore.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::optional<std::string> pathText(const std::optional<std::filesystem::path>& url) {
    return url ? std::optional(url->string()) : std::nullopt;
}

}  // namespace

void MeetingRecordingCoordinator::resolveLiveMeetingAfterStartFailure(std::int64_t id) {
    bool available = app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting);
    if (available) {
        // The newest title and notes reach the row first; a write may end the library.
        flushLiveMeetingEdits(id);
        available = app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting);
    }
    if (!available) {
        deferredMeetingStartFailureIDs_.insert(id);
    } else {
        try {
            app_.dictationStore().preserveFailedLiveMeeting(id, currentSystemDate(), std::nullopt, std::nullopt, std::nullopt,
                                                           std::nullopt, MeetingMediaDeletionSnapshot{});
            releaseCachedMeetingManualNotes(id);
        } catch (...) {
            Log::app().publicError("failed_to_preserve_meeting_after_start_failure");
            if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(std::current_exception(), DatabaseFailureContext::write)) {
                app_.transitionDatabaseUnavailable(*reason);
            }
            if (!app_.isDatabaseAvailable()) {
                deferredMeetingStartFailureIDs_.insert(id);
            }
        }
    }
    if (activeMeetingID_ == id) {
        activeMeetingID_.reset();
    }
    clearAudioWarning(id);
    if (app_.isDatabaseAvailable()) {
        app_.syncAppState();
    }
    clearLiveTranscriptProjection(id);
}

bool MeetingRecordingCoordinator::resolveLiveMeetingAfterStopFailure(std::int64_t id,
                                                                     const std::optional<MeetingStopRecoverySnapshot>& recovery,
                                                                     const MeetingRecoveryMediaStore::FileOperations& fileOperations) {
    clearAudioWarning(id);
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting)) {
        return false;
    }
    flushLiveMeetingEdits(id);
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting)) {
        return false;
    }
    // Copies first: the temporary sources stay until the library points at the copies.
    MeetingRecoveryMediaPromotion promotion = MeetingRecoveryMediaStore::promote(
        std::to_string(id), recovery ? recovery->micAudioURL : std::nullopt, recovery ? recovery->systemAudioURL : std::nullopt,
        recovery ? recovery->retainedAudioURL : std::nullopt, dependencies_.recordingSupportDirectory, fileOperations);
    try {
        MeetingMediaDeletionSnapshot evidence;
        const std::set<std::string> retired = promotion.retiredOriginalSourcePaths();
        if (!retired.empty()) {
            const MeetingStopMediaDurabilityStore store = dependencies_.makeDurabilityStore();
            const MeetingMediaDeletionOutboxFileStore outbox(dependencies_.recordingSupportDirectory, store.trustedTemporaryRoot,
                                                             promotion.temporarySourceRoots());
            evidence = outbox.captureSnapshot(retired);
        }
        app_.dictationStore().preserveFailedLiveMeeting(
            id, recovery && recovery->endTime ? *recovery->endTime : currentSystemDate(),
            recovery ? recovery->rawTranscript : std::nullopt, pathText(promotion.micURL), pathText(promotion.systemURL),
            pathText(promotion.retainedURL), evidence);
        releaseCachedMeetingManualNotes(id);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        MeetingRecoveryMediaPromotion::removeFiles(promotion.createdURLs, "failed_to_rollback_promoted_meeting_recovery_media");
        promotion.removeCreatedDirectoryIfEmpty();
        Log::app().publicError("failed_to_preserve_meeting_after_stop_failure");
        if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(error, DatabaseFailureContext::write)) {
            app_.transitionDatabaseUnavailable(*reason);
        }
        if (app_.isDatabaseAvailable()) {
            app_.syncAppState();
        }
        return false;
    }
    if (dependencies_.drainMediaDeletionOutboxAssumingRecoveryLeaseHeld) {
        try {
            const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(dependencies_.recordingSupportDirectory);
            dependencies_.drainMediaDeletionOutboxAssumingRecoveryLeaseHeld();
        } catch (...) {
            Log::app().publicError("meeting_recovery_media_cleanup_deferred");
        }
    }
    if (app_.isDatabaseAvailable()) {
        app_.syncAppState();
    }
    return true;
}

}  // namespace tandrel
