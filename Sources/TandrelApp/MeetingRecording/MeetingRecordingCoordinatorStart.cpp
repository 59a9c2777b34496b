#include <chrono>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/Configuration/MeetingModeMatcher.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinatorSupport.hpp"
#include "TandrelApp/MeetingRecording/MeetingStartAdmission.hpp"
#include "TandrelApp/MeetingRecording/MeetingStartContextScope.hpp"
#include "TandrelApp/Transcription/MissingSpeechModel.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarPersistenceError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr const char* kStartFailedTitle = "Meeting failed to start";

std::int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The live row with its frozen template and calendar context; a context the library refuses as
// invalid is left out (a fresh start time with it) rather than failing the start.
std::int64_t createLiveMeetingRow(DictationStore& store, const std::string& title,
                                  const std::optional<CalendarOccurrenceKey>& calendarEventID,
                                  const MeetingTemplateSnapshot& startingTemplate,
                                  const std::optional<MeetingCalendarContextSnapshot>& calendarContext) {
    const auto insert = [&](const std::optional<MeetingCalendarContextSnapshot>& context) {
        return store.createLiveMeeting(title, calendarEventID ? std::optional(calendarEventID->raw()) : std::nullopt,
                                       currentSystemDate(), startingTemplate.id, startingTemplate.name, startingTemplate.kind,
                                       startingTemplate.prompt, context);
    };
    if (!calendarContext) {
        return insert(std::nullopt);
    }
    try {
        return insert(calendarContext);
    } catch (const MeetingCalendarPersistenceError& error) {
        if (error.errorCase() != MeetingCalendarPersistenceError::Case::invalidContext) {
            throw;
        }
    }
    return insert(std::nullopt);
}

}  // namespace

std::optional<std::string> MeetingRecordingCoordinator::missingTranscriptionModelMessage() {
    if (app_.meetingTranscriptionBackend()) {
        return std::nullopt;
    }
    const AppConfig config = app_.config();
    return missingSpeechModelMessage(config.meetingTranscriptionBackend, config.meetingTranscriptionModel,
                                     SpeechModelUse::meetings);
}

bool MeetingRecordingCoordinator::startMeetingRecording(const MeetingInitialTitle& title,
                                                        const std::optional<CalendarOccurrenceKey>& calendarEventID,
                                                        bool openDocument, std::optional<Date> endDate,
                                                        std::optional<MeetingAutoStopSource> autoStopSource) {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    if (app_.isTerminationAdmissionSealed() || !app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting)) {
        return false;
    }
    if (isRecording() || isStoppingMeetingRecording_ || isStartingMeetingRecording_) {
        // Said only for the same event: a second click on it must not look ignored.
        if (calendarEventID && startingCalendarEventID_ == calendarEventID) {
            app_.presentErrorAlert("Meeting not started",
                                   "This calendar event is being recorded already. Stop that recording before starting another.");
        }
        return false;
    }
    DictationStore& store = app_.dictationStore();
    if (calendarEventID) {
        std::optional<std::string> refusal;
        try {
            refusal = claimCalendarOccurrenceForRecording(store, calendarEventID->raw());
        } catch (...) {
            if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(std::current_exception(), DatabaseFailureContext::read)) {
                app_.transitionDatabaseUnavailable(*reason);
            }
            return false;
        }
        if (refusal) {
            Log::meeting().publicNotice("skipping_duplicate_calendar_recording_meeting");
            app_.presentErrorAlert("Meeting not started", *refusal);
            return false;
        }
    }
    const std::optional<BackendOption> settingsBackend = app_.meetingTranscriptionBackend();
    if (!settingsBackend) {
        Log::meeting().publicError("meeting_start_refused_no_transcription_model");
        app_.presentErrorAlert(kStartFailedTitle, *missingTranscriptionModelMessage());
        return false;
    }
    const std::optional<MeetingAutoStopSource> source = autoStopSource ? autoStopSource : app_.recentMeetingAutoStopSource();
    const std::optional<MeetingMode> mode = MeetingModeMatcher::match(
        app_.config().meetingModes,
        {title.text, source ? source->normalizedURL : std::nullopt, source ? source->sourceBundleID : std::nullopt});
    const BackendOption backend = modeTranscriptionOverride(mode).value_or(*settingsBackend);
    const MeetingTemplateSnapshot startingTemplate = startTemplate(calendarEventID, mode);
    const std::optional<MeetingCalendarContextSnapshot> calendarContext =
        calendarEventID ? app_.calendarContextSnapshot(calendarEventID->raw()) : std::nullopt;

    std::int64_t meetingID = 0;
    try {
        meetingID = createLiveMeetingRow(store, title.text, calendarEventID, startingTemplate, calendarContext);
    } catch (...) {
        Log::app().publicError("failed_to_create_live_meeting");
        if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(std::current_exception(), DatabaseFailureContext::write)) {
            app_.transitionDatabaseUnavailable(*reason);
        }
        app_.presentErrorAlert(kStartFailedTitle, "Velloro couldn't safely create this meeting in your local library.");
        return false;
    }
    if (calendarEventID) {
        if (!transferScheduledMeetingPrepNote(calendarEventID->raw(), meetingID)) {
            return false;
        }
        consumeScheduledMeetingTemplate(calendarEventID->raw());
    }
    activeMeetingID_ = meetingID;
    app_.syncAppState();
    if (openDocument) {
        app_.showMeetingDocument(meetingID);
    }
    armMeetingAutoStop(source);
    isStartingMeetingRecording_ = true;
    startingCalendarEventID_ = calendarEventID;
    meetingStartMeetingID_ = meetingID;
    updateMeetingStartStatus("Meeting transcription will start shortly.");
    app_.setMeetingProcessingIndicator(true);
    app_.suppressMeetingDetectionWhileActive();

    MeetingStartChoices choices{endDate, source, mode ? mode->summaryBackend : std::nullopt, startingTemplate.id};
    Task<void> task = runMeetingStart(weak_from_this(), title, calendarEventID, meetingID, backend, std::move(choices));
    meetingStartTask_ = task;
    task.start(dependencies_.main);
    return true;
}

Task<void> MeetingRecordingCoordinator::runMeetingStart(std::weak_ptr<MeetingRecordingCoordinator> weak, MeetingInitialTitle title,
                                                        std::optional<CalendarOccurrenceKey> calendarEventID,
                                                        std::int64_t meetingID, BackendOption backend, MeetingStartChoices choices) {
    const auto self = weak.lock();
    if (!self) {
        co_return;
    }
    std::exception_ptr error;
    bool cancelled = false;
    try {
        checkCancellation();
        if (!self->app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting)) {
            throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::readFailed);
        }
        co_await self->startMeetingRecordingWithSystemAudioRecovery(title, calendarEventID, meetingID, backend, choices);
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (...) {
        error = std::current_exception();
    }
    if (cancelled) {
        self->handleCancelledMeetingStart(meetingID);
    } else if (error) {
        self->handleMeetingStartFailure(meetingID, error);
    }
    self->finishMeetingStartAttempt(meetingID);
}

bool MeetingRecordingCoordinator::isStartCurrent(std::int64_t meetingID) const {
    return !canceledMeetingStartIDs_.contains(meetingID) && meetingStartMeetingID_ == meetingID;
}

void MeetingRecordingCoordinator::checkStartCancellation(std::int64_t meetingID) const {
    checkCancellation();
    if (!isStartCurrent(meetingID)) {
        throw CancellationError();
    }
}

Task<void> MeetingRecordingCoordinator::startMeetingRecordingWithSystemAudioRecovery(
    MeetingInitialTitle title, std::optional<CalendarOccurrenceKey> calendarEventID, std::int64_t meetingID,
    BackendOption backend, MeetingStartChoices choices) {
    const auto self = shared_from_this();
    const auto t0 = std::chrono::steady_clock::now();
    bool recoveryAllowed = app_.config().useCoreAudioTap && dependencies_.systemAudioRecovery.has_value();
    checkCancellation();
    updateMeetingStartStatus("Loading transcription model...");
    const std::uint64_t modelGeneration = meetingStartStatusGeneration_;
    // Reports come from the loader's threads and reach the status on the main thread, in order.
    auto progress = [weak = weak_from_this(), &main = dependencies_.main, modelGeneration, meetingID,
                     label = backend.label](const ModelPreparationProgress& report) {
        main.post([weak, modelGeneration, meetingID, status = report.statusText(label), fraction = report.fraction] {
            const auto coordinator = weak.lock();
            if (coordinator && coordinator->meetingStartMeetingID_ == meetingID) {
                coordinator->updateMeetingStartModelProgress(modelGeneration, status, fraction);
            }
        });
    };
    co_await app_.prepareTranscriptionModel(backend, std::move(progress));
    // The reports posted so far are shown before the next status replaces them.
    co_await dependencies_.main.schedule();
    Log::meetingStart().publicNotice("preload_done", {LogPublicField::constant("backend", backendLogToken(backend.backend)),
                                                      LogPublicField::milliseconds("elapsed_ms", millisecondsSince(t0))});
    checkStartCancellation(meetingID);

    while (true) {
        MeetingRecordingSessionRequest request{meetingID,
                                               title.text,
                                               title.source,
                                               calendarEventID,
                                               backend,
                                               meetingProcessingConfig(app_.config(), choices.summaryBackendOverride, choices.templateID),
                                               choices.contextSource,
                                               choices.summaryBackendOverride};
        const std::shared_ptr<MeetingRecordingSession> session = dependencies_.makeSession(request);
        installMicrophoneWarnings(*session, meetingID);
        installProcessingConfigProvider(*session, request);
        beginLiveTranscriptProjection(session, meetingID);
        const auto t1 = std::chrono::steady_clock::now();
        updateMeetingStartStatus("Starting audio capture...");
        std::exception_ptr error;
        try {
            if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting)) {
                throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::readFailed);
            }
            co_await startAndPublishMeetingSession(session, meetingID, title.text, choices.endDate);
            Log::meetingStart().publicNotice("session_started",
                                             {LogPublicField::milliseconds("elapsed_ms", millisecondsSince(t1)),
                                              LogPublicField::milliseconds("total_ms", millisecondsSince(t0))});
            co_return;
        } catch (...) {
            error = std::current_exception();
        }
        if (startingMeetingSession_ == session) {
            startingMeetingSession_.reset();
        }
        if (!recoveryAllowed || !dependencies_.systemAudioRecovery->isTapCreationFailure(error)) {
            std::rethrow_exception(error);
        }
        // The first attempt's capture never committed: nothing of it is kept.
        if (session->startOwnership().discardIfUncommitted()) {
            session->discardCaptureResources();
        }
        checkStartCancellation(meetingID);
        updateMeetingStartStatus("Requesting system audio permission...");
        const bool granted = co_await dependencies_.systemAudioRecovery->requestSystemAudioAccess(systemAudioPermissionTimeoutSeconds);
        checkStartCancellation(meetingID);
        if (!granted) {
            std::rethrow_exception(error);
        }
        updateMeetingStartStatus("Retrying meeting start...");
        recoveryAllowed = false;
        checkStartCancellation(meetingID);
    }
}

Task<MeetingStartPublicationDisposition> MeetingRecordingCoordinator::startAndPublishMeetingSession(
    std::shared_ptr<MeetingRecordingSession> session, std::int64_t meetingID, std::string title, std::optional<Date> endDate) {
    const auto self = shared_from_this();
    startingMeetingSession_ = session;
    std::exception_ptr error;
    try {
        co_await session->start();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        if (canceledMeetingStartIDs_.contains(meetingID)) {
            session->startOwnership().requestStop();
        }
        const auto disposition = publishStartingMeetingSession(session, meetingID, title, endDate);
        if (disposition != MeetingStartPublicationDisposition::notPublished) {
            co_return disposition;
        }
        if (session->startOwnership().discardIfUncommitted()) {
            session->discardCaptureResources();
        }
        throw CancellationError();
    }
    // Audio captured before the failure is published and stopped, so it reaches the stop.
    const auto state = session->startOwnership().requestStop();
    if (state == MeetingStartOwnershipState::stopRequestedAfterCommit || state == MeetingStartOwnershipState::publishedStopRequested) {
        co_return publishStartingMeetingSession(session, meetingID, title, endDate);
    }
    if (startingMeetingSession_ == session) {
        startingMeetingSession_.reset();
    }
    std::rethrow_exception(error);
}

MeetingStartPublicationDisposition MeetingRecordingCoordinator::publishStartingMeetingSession(
    const std::shared_ptr<MeetingRecordingSession>& session, std::int64_t meetingID, const std::string& title,
    std::optional<Date> endDate) {
    const auto disposition = session->startOwnership().publish();
    if (disposition == MeetingStartPublicationDisposition::notPublished) {
        return disposition;
    }
    activeMeetingSession_ = session;
    if (startingMeetingSession_ == session) {
        startingMeetingSession_.reset();
    }
    activeMeetingID_ = meetingID;
    publishCaptureRecord(*session, meetingID);
    activeMeetingAutoStop_.markRecordingStarted(now());
    app_.publishLocalAPIEvent(
        {LocalAPILifecycleEvent::RecordingStarted{meetingID, title, session->startTime().value_or(currentSystemDate())}});
    app_.suppressMeetingDetectionWhileActive();
    app_.syncAppState();
    app_.scheduleMeetingEndNotification(endDate, title);
    if (disposition == MeetingStartPublicationDisposition::publishedWithStopRequest) {
        canceledMeetingStartIDs_.erase(meetingID);
        stopMeetingRecording("start_shutdown_after_capture_commit");
    }
    return disposition;
}

void MeetingRecordingCoordinator::settleFailedStart(std::int64_t meetingID) {
    disarmMeetingAutoStop();
    resolveLiveMeetingAfterStartFailure(meetingID);
    cancelMeetingRecordingHotkeyToggleAfterFailedStart(meetingID);
    app_.resumeMeetingDetectionAfterCooldown();
}

void MeetingRecordingCoordinator::handleMeetingStartFailure(std::int64_t meetingID, std::exception_ptr error) {
    if (meetingStartMeetingID_ != meetingID) {
        return;
    }
    Log::app().publicError("failed_to_start_meeting");
    settleFailedStart(meetingID);
    presentMeetingStartFailureAlert(error);
}

void MeetingRecordingCoordinator::handleCancelledMeetingStart(std::int64_t meetingID) {
    if (meetingStartMeetingID_ != meetingID) {
        return;
    }
    settleFailedStart(meetingID);
}

void MeetingRecordingCoordinator::finishMeetingStartAttempt(std::int64_t meetingID) {
    if (meetingStartMeetingID_ != meetingID) {
        return;
    }
    const bool published = activeMeetingID_ == meetingID && activeMeetingSession_;
    canceledMeetingStartIDs_.erase(meetingID);
    meetingStartTask_.reset();
    meetingStartMeetingID_.reset();
    startingMeetingSession_.reset();
    startingCalendarEventID_.reset();
    isStartingMeetingRecording_ = false;
    updateMeetingStartStatus(std::nullopt);
    if (!published && hotkeyMonitor_) {
        hotkeyMonitor_->cancelExternalToggle();
    }
    refreshIdleIndicator();
    app_.syncAppState();
}

void MeetingRecordingCoordinator::cancelMeetingPreparation() {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    if (!isStartingMeetingRecording_ || activeMeetingSession_ || !meetingStartMeetingID_) {
        return;
    }
    canceledMeetingStartIDs_.insert(*meetingStartMeetingID_);
    if (startingMeetingSession_) {
        switch (startingMeetingSession_->startOwnership().requestStop()) {
            case MeetingStartOwnershipState::stopRequestedAfterCommit:
            case MeetingStartOwnershipState::publishedStopRequested:
                updateMeetingStartStatus("Stopping captured audio safely...");
                return;
            case MeetingStartOwnershipState::stopped:
            case MeetingStartOwnershipState::discarded:
                return;
            default:
                break;
        }
    }
    if (meetingStartTask_) {
        meetingStartTask_->cancel();
    }
    updateMeetingStartStatus("Canceling meeting start...");
}

void MeetingRecordingCoordinator::joinOnly(const std::string& meetingURL) {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    if (const auto link = openableMeetingJoinLink(meetingURL)) {
        app_.openExternalLink(*link);
        return;
    }
    Log::meeting().publicError("join_link_refused");
    app_.presentErrorAlert("Meeting link not opened",
                           "Velloro opens only https meeting links. Open this meeting from your calendar or browser instead.");
}

}  // namespace tandrel
