#include <chrono>

#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionOutboxFileStore.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

// The confirmation waits about two seconds for a window to carry it.
constexpr int kDiscardAlertRetries = 20;
constexpr auto kDiscardAlertRetryDelay = std::chrono::milliseconds(100);

bool hasWrittenText(const std::string& notes) { return !trimmedWhitespace(notes).empty(); }

void reportLibraryWriteFailure(MeetingRecordingCoordinatorEnvironment& app, StaticText event, const std::exception_ptr& error) {
    Log::app().publicError(event);
    if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(error, DatabaseFailureContext::write)) {
        app.transitionDatabaseUnavailable(*reason);
    }
}

}  // namespace

bool MeetingRecordingCoordinator::activeMeetingDiscardIsSafe() const {
    if (isStoppingMeetingRecording_) {
        return false;
    }
    if (!activeMeetingSession_) {
        return undurableMeetingStopSessionIDs_.empty();
    }
    return !activeMeetingSession_->stopMediaArming() &&
           !undurableMeetingStopSessionIDs_.contains(activeMeetingSession_->stopSessionID());
}

void MeetingRecordingCoordinator::presentUnsafeDiscardAlert() {
    app_.presentErrorAlert("Couldn't discard meeting safely",
                           "A durable recovery record may already own this recording. Try Stop again. After the meeting "
                           "finishes, you can delete it from the library.");
}

void MeetingRecordingCoordinator::discardMeetingWithConfirmation() {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    if (!activeMeetingDiscardIsSafe()) {
        presentUnsafeDiscardAlert();
        return;
    }
    MeetingRecordingAlert alert;
    alert.style = MeetingRecordingAlert::Style::warning;
    alert.messageText = "Discard recording?";
    alert.firstButtonDestructive = true;
    if (activeMeetingID_ && hasWrittenText(manualNotesForLiveMeeting(*activeMeetingID_))) {
        alert.informativeText = "This will stop the meeting. Choose whether to delete the written notes too.";
        alert.buttons = {meetingDiscardButtonTitle(false), "Cancel"};
        alert.offersManualNotesChoice = true;
    } else {
        alert.informativeText = "This will stop the meeting recording and delete all captured audio. This cannot be undone.";
        alert.buttons = {"Discard", "Cancel"};
    }
    presentDiscardMeetingAlert(alert, 0);
}

void MeetingRecordingCoordinator::presentDiscardMeetingAlert(const MeetingRecordingAlert& alert, int attempt) {
    if (beginDiscardMeetingAlert(alert)) {
        return;
    }
    if (activeMeetingID_) {
        app_.showMeetingDocument(*activeMeetingID_);
    } else {
        app_.showMeetingsWindow();
    }
    if (beginDiscardMeetingAlert(alert)) {
        return;
    }
    if (attempt >= kDiscardAlertRetries) {
        Log::app().publicError("unable_to_present_discard_meeting_confirmation");
        app_.beep();
        return;
    }
    // A window that was just asked for appears a moment later.
    dependencies_.clock.scheduleAfter(kDiscardAlertRetryDelay, [weak = weak_from_this(), &main = dependencies_.main, alert, attempt] {
        main.post([weak, alert, attempt] {
            if (const auto self = weak.lock()) {
                self->presentDiscardMeetingAlert(alert, attempt + 1);
            }
        });
    });
}

bool MeetingRecordingCoordinator::beginDiscardMeetingAlert(const MeetingRecordingAlert& alert) {
    const bool offersChoice = alert.offersManualNotesChoice;
    const auto shown = app_.beginAlert(
        alert, MeetingRecordingAlertAnchor::visibleWindow,
        [weak = weak_from_this(), &main = dependencies_.main, offersChoice](const MeetingRecordingAlertResponse& response) {
            if (response.button != 0U) {
                return;
            }
            const MeetingDiscardResolution resolution = !offersChoice               ? MeetingDiscardResolution::discardRecording
                                                        : response.manualNotesChecked ? MeetingDiscardResolution::deleteDraft
                                                                                      : MeetingDiscardResolution::keepManualNotes;
            // The safety rule is asked again: a stop may have been armed while the dialog was up.
            main.post([weak, resolution] {
                const auto self = weak.lock();
                if (self && !self->discardMeetingRecordingIfSafe(resolution)) {
                    self->presentUnsafeDiscardAlert();
                }
            });
        });
    return shown.has_value();
}

bool MeetingRecordingCoordinator::discardMeetingRecordingIfSafe(MeetingDiscardResolution resolution) {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    if (!activeMeetingDiscardIsSafe()) {
        return false;
    }
    if (activeMeetingSession_) {
        const auto session = std::exchange(activeMeetingSession_, nullptr);
        session->startOwnership().markDiscarded();
        session->discardCaptureResources();
        if (activeMeetingID_) {
            withdrawCaptureRecord(*session, *activeMeetingID_);
        }
    } else if (isStartingMeetingRecording_) {
        return false;
    }
    if (!activeMeetingID_) {
        finishDiscardMeetingRecording();
        return true;
    }
    const std::int64_t id = *std::exchange(activeMeetingID_, std::nullopt);
    clearAudioWarning(id);
    clearLiveTranscriptProjection(id);
    app_.publishLocalAPIEvent({LocalAPILifecycleEvent::RecordingStopped{id, liveMeetingTitle(id), true}});
    resolveLiveMeetingAfterDiscard(id, resolution);
    return true;
}

void MeetingRecordingCoordinator::resolveLiveMeetingAfterDiscard(std::int64_t id, MeetingDiscardResolution resolution) {
    switch (resolution) {
        case MeetingDiscardResolution::discardRecording:
            if (hasWrittenText(manualNotesForLiveMeeting(id))) {
                keepManualNotesAfterDiscard(id);
            } else {
                deleteManualNotesDraftAfterDiscard(id);
            }
            break;
        case MeetingDiscardResolution::keepManualNotes: keepManualNotesAfterDiscard(id); break;
        case MeetingDiscardResolution::deleteDraft: deleteManualNotesDraftAfterDiscard(id); break;
    }
    finishDiscardMeetingRecording();
}

void MeetingRecordingCoordinator::keepManualNotesAfterDiscard(std::int64_t id) {
    const auto entry = [id](const std::map<std::int64_t, std::string>& cache) {
        const auto found = cache.find(id);
        return found == cache.end() ? std::nullopt : std::optional(found->second);
    };
    const std::optional<std::string> rememberedTitle = entry(liveMeetingTitleCache_);
    const std::optional<std::string> rememberedNotes = entry(liveManualNotesCache_);
    // Typed title and notes survive any failure below: they stay cached for a later flush.
    const auto restore = [&] {
        if (rememberedTitle) {
            liveMeetingTitleCache_[id] = *rememberedTitle;
        }
        if (rememberedNotes) {
            liveManualNotesCache_[id] = *rememberedNotes;
        }
    };
    flushLiveMeetingEdits(id);
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting) ||
        !app_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        restore();
        return;
    }
    try {
        app_.dictationStore().updateMeetingStatus(id, MeetingStatus::noteOnly);
    } catch (...) {
        reportLibraryWriteFailure(app_, "store_write_failed", std::current_exception());
        restore();
        return;
    }
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting)) {
        restore();
        return;
    }
    releaseCachedMeetingManualNotes(id);
    if (app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting)) {
        liveMeetingTitleCache_.erase(id);
    } else {
        restore();
    }
}

bool MeetingRecordingCoordinator::deleteManualNotesDraftAfterDiscard(std::int64_t id) {
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting)) {
        return false;
    }
    try {
        const std::filesystem::path& support = dependencies_.recordingSupportDirectory;
        const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(support);
        const MeetingStopMediaDurabilityStore durability = dependencies_.makeDurabilityStore();
        // Audio a stop manifest still owns belongs to stop-job recovery, not to the discard.
        if (durability.unfinishedManifestMeetingIDsAssumingRecoveryLeaseHeld().contains(id)) {
            throw DictationStoreError::unfinishedMeetingStopJob();
        }
        DictationStore& library = app_.dictationStore();
        const std::set<std::string> media = library.meetingMediaDeletionPaths(id);
        MeetingMediaDeletionSnapshot evidence;
        if (!media.empty()) {
            evidence = MeetingMediaDeletionOutboxFileStore(support, durability.trustedTemporaryRoot).captureSnapshot(media);
        }
        library.deleteMeeting(id, evidence);
        if (dependencies_.drainMediaDeletionOutboxAssumingRecoveryLeaseHeld) {
            dependencies_.drainMediaDeletionOutboxAssumingRecoveryLeaseHeld();
        }
    } catch (...) {
        reportLibraryWriteFailure(app_, "failed_to_delete_discarded_meeting_draft", std::current_exception());
        return false;
    }
    clearCachedMeetingManualNotes(id);
    liveMeetingTitleCache_.erase(id);
    app_.leaveMeetingIfSelected(id);
    return true;
}

void MeetingRecordingCoordinator::finishDiscardMeetingRecording() {
    isStoppingMeetingRecording_ = false;
    refreshIdleIndicator();
    app_.syncAppState();
}

}  // namespace tandrel
