#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinatorSupport.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityError.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

void MeetingRecordingCoordinator::stopMeetingRecording(const std::string& reason) {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    Log::meeting().publicNotice("stop_requested", {LogPublicField::constant("reason", meetingStopReasonToken(reason))});
    if (isStoppingMeetingRecording_) {
        return;
    }
    if (!activeMeetingSession_) {
        stopWithoutSession();
        return;
    }
    isStoppingMeetingRecording_ = true;
    const auto session = activeMeetingSession_;
    const std::optional<std::int64_t> meetingID = activeMeetingID_;
    const MeetingStopMediaDurabilityStore store = dependencies_.makeDurabilityStore();
    const MeetingRecordingSavePolicy savePolicy = app_.config().meetingRecordingSavePolicy;

    MeetingStopArmingContext context;
    try {
        context = session->prepareForDurableStopArming(savePolicy);
    } catch (...) {
        // Nothing froze: the recording goes on untouched.
        isStoppingMeetingRecording_ = false;
        reportArmingFailure();
        return;
    }
    undurableMeetingStopSessionIDs_.insert(session->stopSessionID());
    if (!meetingID) {
        failArming(session, meetingID, store);
        return;
    }
    std::optional<MeetingStopMediaArming> arming;
    try {
        arming = store.arm(session->stopJobID(), session->stopSessionID(), *meetingID, context.savePolicy, context.snapshot,
                           context.transcriptionContext);
    } catch (...) {
        failArming(session, meetingID, store);
        return;
    }
    releaseLiveMeeting(session, meetingID, std::move(*arming), store);
}

void MeetingRecordingCoordinator::failArming(const std::shared_ptr<MeetingRecordingSession>& session,
                                             std::optional<std::int64_t> meetingID, const MeetingStopMediaDurabilityStore& store) {
    // The freeze is undone only when no armed manifest can exist for this stop.
    bool mayUndo = !meetingID;
    const bool hasRow = meetingID && *meetingID >= 1;
    if (hasRow) {
        try {
            mayUndo = !store.hasPotentialArmedOwner(session->stopJobID(), *meetingID);
        } catch (...) {
            mayUndo = false;
        }
    }
    isStoppingMeetingRecording_ = false;
    if (mayUndo || !hasRow) {
        if (mayUndo) {
            session->cancelDurableStopArming();
            undurableMeetingStopSessionIDs_.erase(session->stopSessionID());
        }
        reportArmingFailure();
        return;
    }
    // A frozen session no longer rotates chunks and refuses a discard, and a stop that cannot arm
    // would fail the same way each time: the recording ends here, failed, with its audio kept.
    Log::app().publicError("meeting_stop_manifest_arm_failed");
    releaseLiveMeeting(session, meetingID, std::nullopt, store);
}

void MeetingRecordingCoordinator::reportArmingFailure() {
    Log::app().publicError("meeting_stop_manifest_arm_failed");
    app_.presentErrorAlert("Couldn't stop meeting safely",
                           "Velloro kept recording because it couldn't create a durable recovery record. Check available "
                           "disk space, then try stopping again.");
}

void MeetingRecordingCoordinator::releaseLiveMeeting(const std::shared_ptr<MeetingRecordingSession>& session,
                                                     std::optional<std::int64_t> meetingID,
                                                     std::optional<MeetingStopMediaArming> arming,
                                                     const MeetingStopMediaDurabilityStore& store) {
    const std::int64_t id = *meetingID;
    const bool durable = arming.has_value();
    if (durable) {
        installDurableStop(session, id, std::move(*arming), store);
    }
    undurableMeetingStopSessionIDs_.erase(session->stopSessionID());
    if (liveTranscriptProjection_.owns({id, session->stopSessionID()})) {
        liveTranscriptProjection_.stopAcceptingLines();
    }

    flushLiveMeetingEdits(id);
    if (app_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        try {
            app_.dictationStore().updateMeetingStatus(id, MeetingStatus::processing);
        } catch (...) {
            Log::app().publicError("store_write_failed");
            if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(std::current_exception(), DatabaseFailureContext::write)) {
                app_.transitionDatabaseUnavailable(*reason);
            }
        }
    }
    app_.publishLocalAPIEvent({LocalAPILifecycleEvent::RecordingStopped{id, liveMeetingTitle(id), false}});
    app_.setMeetingProcessingIndicator(true);
    app_.showMeetingProcessingStage(meetingProcessingStageWord(MeetingProcessingStage::transcribingAudio));

    activeMeetingSession_.reset();
    activeMeetingID_.reset();
    disarmMeetingAutoStop();
    clearAudioWarning(id);
    isStoppingMeetingRecording_ = false;
    installProcessingStageCallback(*session);
    ++backgroundMeetingProcessingCount_;
    app_.syncAppState();

    const UUID taskID = UUID::random();
    Task<void> task = runStopTask(weak_from_this(), taskID, session, meetingID, durable);
    meetingFinalizationTasks_.emplace(taskID, task);
    task.start(dependencies_.main);
}

void MeetingRecordingCoordinator::installDurableStop(const std::shared_ptr<MeetingRecordingSession>& session, std::int64_t id,
                                                     MeetingStopMediaArming arming, const MeetingStopMediaDurabilityStore& store) {
    session->installDurableStop(
        std::move(arming),
        [weak = weak_from_this(), weakSession = std::weak_ptr(session), id](StopCheckpoint::HaltArtifacts halt,
                                                                            MeetingStopMediaArming armed) {
            return promoteHaltedMeetingMedia(weak, weakSession, id, std::move(halt), std::move(armed));
        },
        [store](const StopCheckpoint::HaltArtifacts& halt, const MeetingStopMediaArming& armed) {
            return store.preparePlan(armed, halt);
        });
}

void MeetingRecordingCoordinator::stopWithoutSession() {
    if (isStartingMeetingRecording_) {
        return;  // the start owns the state
    }
    if (activeMeetingID_) {
        const std::int64_t id = *activeMeetingID_;
        clearLiveTranscriptProjection(id);
        resolveLiveMeetingAfterStopFailure(id, std::nullopt);
        clearAudioWarning(id);
        activeMeetingID_.reset();
    }
    isStoppingMeetingRecording_ = false;
    refreshIdleIndicator();
    app_.syncAppState();
}

Task<MeetingStopMediaPromotion> MeetingRecordingCoordinator::promoteHaltedMeetingMedia(
    std::weak_ptr<MeetingRecordingCoordinator> weak, std::weak_ptr<MeetingRecordingSession> weakSession, std::int64_t meetingID,
    StopCheckpoint::HaltArtifacts halt, MeetingStopMediaArming arming) {
    // The plan carries the halt it was prepared from; that one is promoted.
    static_cast<void>(halt);
    auto self = weak.lock();
    if (!self) {
        throw MeetingStopMediaDurabilityError::invalidManifest();
    }
    Executor& background = self->dependencies_.background;
    co_await self->dependencies_.main.schedule();
    const auto session = weakSession.lock();
    if (!session) {
        throw MeetingStopMediaDurabilityError::invalidManifest();
    }
    const MeetingStopMediaDurabilityStore store = self->dependencies_.makeDurabilityStore();
    const std::optional<MeetingStopMediaPlan> plan = session->preparedStopMediaPlan();
    const auto sameStop = [&](const MeetingStopMediaArming& other) {
        return other.jobID == session->stopJobID() && other.sessionID == session->stopSessionID() && other.meetingID == meetingID;
    };
    if (!sameStop(arming) || !plan || !sameStop(plan->arming)) {
        throw MeetingStopMediaDurabilityError::invalidManifest();
    }
    self->requireMeetingFinalizationDatabase();
    self->app_.dictationStore().createMeetingStopJob(plan->creation);
    // The copies run off the main thread.
    co_await background.schedule();
    MeetingStopMediaPromotion promotion = store.promote(*plan);
    co_await self->dependencies_.main.schedule();
    self->requireMeetingFinalizationDatabase();
    self->app_.dictationStore().markMeetingStopJobReady(promotion.arming.jobID, promotion.arming.sessionID,
                                                        promotion.arming.meetingID, promotion.targetReceipts());
    // The later phases go on off the main thread.
    co_await background.schedule();
    co_return promotion;
}

}  // namespace tandrel
