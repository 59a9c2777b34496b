#include <stdexcept>

#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinatorSupport.hpp"
#include "TandrelApp/MeetingRecording/StopPipeline.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaModels.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr const char* kAlertTitle = "Meeting Recording";
constexpr const char* kUnarmedStopMessage =
    "Velloro stopped the recording but couldn't create a durable recovery record, so the meeting is marked failed. "
    "Its audio is kept with the meeting. Check available disk space before recording again.";

// A pipeline failure is judged by what its phase threw.
std::exception_ptr judgedError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const StopPipelineFailure& failure) {
        return failure.underlying();
    } catch (...) {
        return error;
    }
}

}  // namespace

Task<void> MeetingRecordingCoordinator::runStopTask(std::weak_ptr<MeetingRecordingCoordinator> weak, UUID taskID,
                                                    std::shared_ptr<MeetingRecordingSession> session,
                                                    std::optional<std::int64_t> existingMeetingID, bool durable) {
    const auto self = weak.lock();
    if (!self) {
        co_return;
    }
    Executor& main = self->dependencies_.main;
    std::optional<MeetingStopRecoverySnapshot> recovery;
    std::optional<std::pair<std::int64_t, std::optional<MeetingStopRecoverySnapshot>>> resolutionTarget;
    std::optional<std::pair<std::int64_t, std::string>> announcement;
    std::optional<MeetingSessionResult> result;
    std::exception_ptr error;

    co_await self->dependencies_.background.schedule();
    if (durable) {
        try {
            result = co_await StopPipeline(session).runWithRetry(1);
        } catch (...) {
            error = std::current_exception();
        }
    } else {
        // Nothing durable owns the stop: the capture ends and the meeting fails with what it wrote.
        StopCheckpoint halted;
        try {
            halted.halt = co_await session->runHalt();
        } catch (...) {
            Log::meeting().publicError("meeting_unarmed_stop_halt_failed");
        }
        recovery = MeetingStopRecoverySnapshot::fromCheckpoint(halted);
        error = std::make_exception_ptr(std::runtime_error(kUnarmedStopMessage));
    }
    co_await main.schedule();

    if (!error) {
        try {
            recovery = MeetingStopRecoverySnapshot::fromResult(*result);
            const bool shouldSave = co_await self->recordingSaveDecision(*result);
            if (const auto& promotion = result->stopMediaPromotion) {
                self->requireMeetingFinalizationDatabase();
                self->app_.dictationStore().setMeetingStopJobSaveDecision(
                    promotion->arming.jobID, promotion->arming.sessionID, promotion->arming.meetingID,
                    shouldSave ? MeetingStopSaveDecision::save : MeetingStopSaveDecision::discard);
            }
            const auto savedRecording = co_await self->dependencies_.persistence->prepareStopJobSavedRecording(*result, shouldSave);
            const CompletedMeetingPersistenceResult persisted =
                co_await self->dependencies_.persistence->persistCompletedMeetingResultAndDispatchHook(
                    *result, existingMeetingID, shouldSave, savedRecording);
            if (persisted.recordingError) {
                self->app_.presentErrorAlert(kAlertTitle, persisted.recordingError->what());
            }
            announcement = {persisted.meetingID, result->title};
        } catch (...) {
            error = std::current_exception();
        }
    }

    if (error) {
        Log::app().publicError("meeting_transcription_failed");
        const auto reason = DatabaseAvailabilityFailureClassifier::reason(judgedError(error), DatabaseFailureContext::write);
        const std::string message = reason ? "Velloro retained the meeting audio, but couldn't safely update your local library."
                                           : meetingErrorDescription(error);
        bool durableMedia = session->stopMediaArming().has_value();
        try {
            std::rethrow_exception(error);
        } catch (const StopPipelineFailure& failure) {
            recovery = MeetingStopRecoverySnapshot::fromCheckpoint(failure.checkpoint());
            durableMedia = durableMedia || failure.phase() == StopPipelinePhase::promoteMedia ||
                           (failure.checkpoint().media && failure.checkpoint().media->promotion);
        } catch (...) {
        }
        // A durable stop keeps its media in the armed stop job, which stop-job recovery finishes.
        if (!durableMedia && !reason && existingMeetingID && self->app_.isDatabaseAvailable()) {
            resolutionTarget = {{*existingMeetingID, recovery}};
        }
        if (reason) {
            self->app_.transitionDatabaseUnavailable(*reason);
        }
        self->app_.presentErrorAlert(kAlertTitle, message);
        announcement.reset();
    }

    --self->backgroundMeetingProcessingCount_;
    if (resolutionTarget && self->resolveLiveMeetingAfterStopFailure(resolutionTarget->first, resolutionTarget->second) &&
        !durable) {
        // The row holds the kept copies now; the capture record would only recover it again.
        self->withdrawCaptureRecord(*session, resolutionTarget->first);
    }
    self->refreshIdleIndicator();
    self->app_.syncAppState();
    if (existingMeetingID) {
        self->clearLiveTranscriptProjection(LiveTranscriptProjectionOwner{*existingMeetingID, session->stopSessionID()});
    }
    if (announcement) {
        self->app_.showMeetingCompletionNotification(announcement->first, announcement->second);
    }
    self->meetingFinalizationTasks_.erase(taskID);
}

Task<void> MeetingRecordingCoordinator::settleForApplicationTermination() {
    const auto self = shared_from_this();
    if (isStartingMeetingRecording_ && !activeMeetingSession_) {
        cancelMeetingPreparation();
    }
    if (const auto start = meetingStartTask_) {
        co_await *start;
    }
    if (isRecording()) {
        stopMeetingRecording("application_termination");
    }
    // Each task removes itself when it ends; a stop started meanwhile is awaited too.
    while (!meetingFinalizationTasks_.empty()) {
        const Task<void> task = meetingFinalizationTasks_.begin()->second;
        co_await task;
    }
}

}  // namespace tandrel
