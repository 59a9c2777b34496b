#include "TandrelApp/Application/AppMeetingRecording.hpp"

#include <QDesktopServices>
#include <QUrl>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/MeetingDetectionPrompts.hpp"
#include "TandrelApp/Application/StatusBarController.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationServices.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/AppShell/X11HotkeyEventSource.hpp"
#include "TandrelApp/AudioCapture/RouteAwareMeetingMicRecorder.hpp"
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"
#include "TandrelApp/MeetingRecording/CompletedMeetingPersistence.hpp"
#include "TandrelApp/MeetingRecording/MeetingSessionRecording.hpp"
#include "TandrelApp/MeetingRecording/MeetingStartContextScope.hpp"
#include "TandrelApp/MeetingSession/CoordinatorChunkTranscriber.hpp"
#include "TandrelApp/MeetingSession/CoordinatorSessionDiarization.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/Privacy/MeetingContextCollectionPolicy.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelApp/Workspace/LinuxWorkspaceService.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

Error transcriptionNotReady() {
    return Error("TandrelApp.MeetingRecording", 1,
                 "Transcription has not started yet. Wait until Velloro has finished starting, then start the meeting again.");
}

// The session's diarization hooks on the transcription coordinator's engines, and the
// application in front read from the desktop.
void installSessionHooks(MeetingSession& session, const std::shared_ptr<TranscriptionCoordinator>& transcription) {
    installCoordinatorDiarization(session, transcription);
    // One desktop watcher for the meeting's length; it is thread-safe, as the observer's sampling
    // thread needs.
    const auto workspace = std::make_shared<LinuxWorkspaceService>();
    session.frontmostApplicationProvider = [workspace]() -> std::optional<ActiveSpeakerAXProbe::FrontmostApplication> {
        const auto application = workspace->frontmostApplication();
        if (!application) {
            return std::nullopt;
        }
        return ActiveSpeakerAXProbe::FrontmostApplication{application->bundleID, application->processIdentifier};
    };
}

// The settings for the session's processing; none: the library is unavailable, which fails it.
Task<std::optional<AppConfig>> processingConfigOrRefusal(std::optional<AppConfig> config) {
    if (!config) {
        throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::readFailed);
    }
    co_return config;
}

// The settings of the moment and the screen-context scope the session's processing asks for,
// with the meeting mode's summary engine and the meeting's template.
void installProcessingProviders(MeetingSession& session, AppController& controller, const MeetingRecordingSessionRequest& request) {
    const auto current = [&controller, summary = request.summaryBackendOverride, templateID = request.config.defaultMeetingTemplateID] {
        return meetingProcessingConfig(controller.config(), summary, templateID);
    };
    session.processingConfigProvider = [&controller, current] {
        return processingConfigOrRefusal(controller.requireDatabaseAvailable(DatabaseActionBoundary::meeting)
                                             ? std::optional(current())
                                             : std::nullopt);
    };
    session.meetingContextCaptureScope = meetingStartContextScope(request.contextSource, request.config);
    session.contextCaptureScopeProvider = [current, scope = session.meetingContextCaptureScope] {
        return MeetingContextCollectionPolicy::authorizedScope(current(), scope);
    };
}

class ControllerMeetingRecordingEnvironment final : public MeetingRecordingCoordinatorEnvironment {
public:
    ControllerMeetingRecordingEnvironment(AppController& controller, Executor& main) : controller_(controller), main_(main) {}
    void setCoordinator(std::weak_ptr<MeetingRecordingCoordinator> coordinator) { coordinator_ = std::move(coordinator); }

    bool requireDatabaseAvailable(DatabaseActionBoundary boundary) override { return controller_.requireDatabaseAvailable(boundary); }
    bool isDatabaseAvailable() const override { return controller_.appState().databaseAvailability().isAvailable(); }
    void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason) override { controller_.transitionDatabaseUnavailable(reason); }
    DictationStore& dictationStore() override { return controller_.dictationStore(); }
    bool isTerminationAdmissionSealed() const override { return controller_.appState().isTerminationAdmissionSealed(); }
    AppConfig config() const override { return controller_.config(); }
    std::optional<BackendOption> meetingTranscriptionBackend() override {
        return controller_.normalizeMeetingTranscriptionSelectionForAvailability(BackendOption::downloaded());
    }
    Task<void> prepareTranscriptionModel(BackendOption backend,
                                         std::function<void(const ModelPreparationProgress&)> progress) override {
        const auto coordinator = controller_.transcriptionCoordinator();
        if (!coordinator) {
            throw transcriptionNotReady();
        }
        co_await coordinator->preloadRequired(std::move(backend), false, true, std::move(progress));
    }
    void presentErrorAlert(const std::string& title, const std::string& message) override {
        controller_.presentErrorAlert(title, message);
    }
    // The recording state the tray menu and the views read, then the rest of the state.
    void syncAppState() override {
        if (const auto coordinator = coordinator_.lock()) {
            AppState& state = controller_.appState();
            state.setIsMeetingRecording(coordinator->isRecording() || coordinator->isStoppingMeetingRecording());
            state.setIsMeetingRecordingPaused(coordinator->isPaused());
            state.setIsMeetingStarting(coordinator->isStartingMeetingRecording());
            state.setMeetingStartStatus(coordinator->meetingStartStatus());
            state.setMeetingStartProgress(coordinator->meetingStartProgress());
            state.setActiveMeetingAudioWarning(coordinator->activeMeetingAudioWarning());
        }
        // On the next turn: the menu's own action may be what asked, and rebuilding deletes it.
        main_.post([&controller = controller_] {
            if (StatusBarController* statusBar = controller.statusBarController()) {
                statusBar->refresh();
            }
        });
        controller_.syncAppState();
    }
    void showMeetingDocument(std::int64_t meetingID) override { controller_.showMeetingDocument(meetingID); }
    void showMeetingsWindow() override { controller_.showMeetingLibrary(); }
    void openExternalLink(const std::string& url) override {
        if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url)))) {
            Log::meeting().publicError("meeting_link_not_opened");
        }
    }
    void publishLocalAPIEvent(const LocalAPILifecycleEvent& event) override {
        controller_.localAPI().localAPIServer().publishEvent(event);
    }
    // The tray's title follows the recording state on the next refresh.
    void setMeetingProcessingIndicator(bool) override { controller_.syncAppState(); }
    void showMeetingCompletionNotification(std::int64_t, const std::string&) override {
        Log::meeting().publicNotice("meeting_completed");
    }
    // No prompt window yet: a recording the user was to be asked about is kept, as a prompt that
    // cannot be shown keeps it.
    Task<bool> askWhetherToSaveRecording(const MeetingSessionResult&) override { co_return true; }

    std::vector<BackendOption> downloadedTranscriptionBackends() override { return BackendOption::downloaded(); }
    std::optional<MeetingAutoStopSource> recentMeetingAutoStopSource() override {
        MeetingDetectionPrompts* detection = controller_.meetingDetection();
        return detection != nullptr ? detection->recentMeetingAutoStopSource() : std::nullopt;
    }
    std::optional<MeetingCalendarContextSnapshot> calendarContextSnapshot(const std::string& occurrenceKeyRaw) override {
        const auto event = controller_.calendar().monitor().eventSnapshot(occurrenceKeyRaw);
        return event ? event->meetingCalendarContextSnapshot() : std::nullopt;
    }
    const std::map<std::string, std::string>& scheduledMeetingNotes() const override {
        return controller_.appState().scheduledMeetingNotes();
    }
    void removeScheduledMeetingNotes(const std::string& occurrenceKey) override {
        controller_.setScheduledMeetingNote("", occurrenceKey);
    }
    const std::map<std::string, std::string>& scheduledMeetingTemplates() const override {
        return controller_.appState().scheduledMeetingTemplates();
    }
    void removeScheduledMeetingTemplate(const std::string& occurrenceKey) override {
        controller_.removeScheduledMeetingTemplateChoice(occurrenceKey);
    }
    void suppressMeetingDetectionWhileActive() override {
        if (MeetingDetectionPrompts* detection = controller_.meetingDetection()) {
            detection->monitor().suppressWhileActive();
            detection->monitor().requestEvaluation(MeetingDetectionTrigger::manualRefresh);
        }
    }
    void resumeMeetingDetectionAfterCooldown() override {
        if (MeetingDetectionPrompts* detection = controller_.meetingDetection()) {
            detection->monitor().resumeAfterCooldown();
            detection->monitor().requestEvaluation(MeetingDetectionTrigger::manualRefresh);
        }
    }
    void syncMeetingDetectionMonitor() override {
        if (MeetingDetectionPrompts* detection = controller_.meetingDetection()) {
            detection->syncMeetingDetectionMonitor();
        }
    }
    void requestMeetingEndConfirmation() override {
        if (MeetingDetectionPrompts* detection = controller_.meetingDetection()) {
            detection->monitor().requestEvaluation(MeetingDetectionTrigger::autoStopConfirmation);
        }
    }
    void noteIdleMeetingActivity(const std::optional<MeetingCandidate>& candidate) override {
        controller_.noteMeetingActivityCandidate(candidate);
    }
    void clearLatestMeetingActivity() override { controller_.clearLatestMeetingActivity(); }
    void scheduleMeetingEndNotification(std::optional<Date> endDate, const std::string& title) override {
        controller_.calendar().scheduleMeetingEndNotification(endDate, title);
    }

private:
    AppController& controller_;
    Executor& main_;
    std::weak_ptr<MeetingRecordingCoordinator> coordinator_;
};

// The meetings' part in quitting: the recording stops through its ordinary stop and the quit waits
// for its stop task and for the clean-up of what that stop promoted, before the library closes;
// stop-job recovery takes its own part as before.
class MeetingRecordingTerminationParticipant final : public MeetingTerminationParticipant {
public:
    MeetingRecordingTerminationParticipant(MeetingRecordingCoordinator& coordinator, CompletedMeetingPersistence& persistence,
                                           MeetingTerminationParticipant& stopRecovery)
        : coordinator_(coordinator), persistence_(persistence), stopRecovery_(stopRecovery) {}
    void sealForApplicationTermination() override { stopRecovery_.sealForApplicationTermination(); }
    Task<void> settleCaptureForApplicationTermination() override {
        co_await coordinator_.settleForApplicationTermination();
        co_await persistence_.awaitStopJobMediaCleanups();
        co_await stopRecovery_.settleCaptureForApplicationTermination();
    }
    Task<void> settleImportsForApplicationTermination() override {
        co_await stopRecovery_.settleImportsForApplicationTermination();
    }
    Task<void> drainMeetingStopRecoveryForApplicationTermination() override {
        co_await stopRecovery_.drainMeetingStopRecoveryForApplicationTermination();
    }
    Task<void> checkpointCachedEditsForApplicationTermination() override {
        co_await stopRecovery_.checkpointCachedEditsForApplicationTermination();
    }
    bool hasSettledOwnersForApplicationTermination() const override {
        return coordinator_.hasSettledForApplicationTermination() && stopRecovery_.hasSettledOwnersForApplicationTermination();
    }
    Task<void> settleImportsAfterApplicationTerminationAbort() override {
        co_await stopRecovery_.settleImportsAfterApplicationTerminationAbort();
    }
    void reopenMeetingStopRecoveryAfterApplicationTerminationAbort() override {
        stopRecovery_.reopenMeetingStopRecoveryAfterApplicationTerminationAbort();
    }

private:
    MeetingRecordingCoordinator& coordinator_;
    CompletedMeetingPersistence& persistence_;
    MeetingTerminationParticipant& stopRecovery_;
};

}  // namespace

AppMeetingRecording::AppMeetingRecording(AppController& controller, Executor& main,
                                         std::shared_ptr<CompletedMeetingPersistence> persistence)
    : controller_(controller), persistence_(std::move(persistence)) {
    auto environment = std::make_unique<ControllerMeetingRecordingEnvironment>(controller, main);
    ControllerMeetingRecordingEnvironment& controllerEnvironment = *environment;
    environment_ = std::move(environment);
    const MeetingStopMediaDurabilityStore store = controller.makeMeetingStopMediaDurabilityStore();
    coordinator_ = MeetingRecordingCoordinator::make({
        .main = main,
        .background = BackgroundPool::shared(),
        .environment = *environment_,
        .persistence = persistence_,
        .makeSession = [&controller](const MeetingRecordingSessionRequest& request) -> std::shared_ptr<MeetingRecordingSession> {
            if (!controller.transcriptionCoordinator()) {
                throw transcriptionNotReady();
            }
            TemporaryArtifactManager& artifacts = TemporaryArtifactManager::applicationShared();
            auto microphone = RouteAwareMeetingMicRecorder::make(
                artifacts, [] { return std::optional<MeetingMicRouteDiagnosticsSnapshot>(); },
                std::make_shared<SerialQueue>("com.pavik.tandrel.route-aware-meeting-mic-recorder-lifecycle"));
            auto transcriber = std::make_shared<CoordinatorChunkTranscriber>(*controller.transcriptionCoordinator());
            auto session = MeetingSession::make(request.title, request.initialTitleSource, request.backend, request.config,
                                                std::move(transcriber), {std::move(microphone), nullptr, nullptr}, artifacts);
            installSessionHooks(*session, controller.transcriptionCoordinator());
            installProcessingProviders(*session, controller, request);
            return std::make_shared<MeetingSessionRecording>(std::move(session), request.calendarEventID);
        },
        .makeDurabilityStore = [store] { return store; },
        .recordingSupportDirectory = store.supportDirectory,
        .hotkeySource = std::make_shared<X11HotkeyEventSource>(),
    });
    controllerEnvironment.setCoordinator(coordinator_);
    controller_.setMeetingRecordingEntry(this);
    termination_ = std::make_unique<MeetingRecordingTerminationParticipant>(*coordinator_, *persistence_,
                                                                            controller.meetingStopRecoveryTermination());
    ApplicationTerminationServices services = controller.terminationServices();
    services.meetings = termination_.get();
    controller.setTerminationServices(services);
}

AppMeetingRecording::~AppMeetingRecording() {
    // Stop-job recovery takes part on its own again.
    ApplicationTerminationServices services = controller_.terminationServices();
    services.meetings = nullptr;
    controller_.setTerminationServices(services);
    controller_.setMeetingRecordingEntry(nullptr);
}

std::optional<std::int64_t> AppMeetingRecording::activeMeetingID() const { return coordinator_->activeMeetingID(); }
bool AppMeetingRecording::isRecording() const { return coordinator_->isRecording(); }
bool AppMeetingRecording::isStartingMeetingRecording() const { return coordinator_->isStartingMeetingRecording(); }
bool AppMeetingRecording::isStoppingMeetingRecording() const { return coordinator_->isStoppingMeetingRecording(); }

bool AppMeetingRecording::startMeetingRecording(const MeetingRecordingStartRequest& request) {
    // A scheduled meeting's link names the meeting whose end stops the recording.
    std::optional<MeetingAutoStopSource> autoStop;
    if (request.autoStopMeetingURL) {
        autoStop = MeetingAutoStopSource::fromMeetingURL(*request.autoStopMeetingURL);
    }
    return coordinator_->startMeetingRecording({request.title, request.initialTitleSource}, request.calendarEventID,
                                               request.openDocument, request.endDate, autoStop);
}

bool AppMeetingRecording::startDetectedMeetingRecording(const MeetingRecordingStartRequest& request,
                                                        const MeetingAutoStopSource& autoStopSource) {
    return coordinator_->startMeetingRecording({request.title, request.initialTitleSource}, request.calendarEventID,
                                               request.openDocument, request.endDate, autoStopSource);
}

void AppMeetingRecording::handleMeetingActivityCandidate(const MeetingActivityObservation& observation) {
    coordinator_->handleMeetingActivityCandidate(observation);
}

bool AppMeetingRecording::isMeetingAutoStopArmed() const { return coordinator_->activeMeetingAutoStop().isArmed(); }

void AppMeetingRecording::startMeetingRecordingHotkeyMonitorIfNeeded() {
    coordinator_->startMeetingRecordingHotkeyMonitorIfNeeded();
}

void AppMeetingRecording::toggleMeetingRecording() { coordinator_->toggleMeetingRecording(); }
bool AppMeetingRecording::isMeetingRecordingPaused() const { return coordinator_->isPaused(); }
void AppMeetingRecording::pauseMeetingRecording() { coordinator_->pauseMeetingRecording(); }
void AppMeetingRecording::resumeMeetingRecording() { coordinator_->resumeMeetingRecording(); }

void AppMeetingRecording::discardMeetingWithConfirmation() {
    controller_.presentErrorAlert("Meeting not discarded",
                                  "Discarding a recording meeting is not available yet. Stop the meeting, then delete it "
                                  "from the library.");
}

void AppMeetingRecording::stopMeetingRecording(const std::string& reason) { coordinator_->stopMeetingRecording(reason); }

bool AppMeetingRecording::updateMeetingTitle(std::int64_t id, const std::string& title) {
    if (coordinator_->activeMeetingID() != id || !controller_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return false;
    }
    try {
        controller_.dictationStore().updateMeetingTitle(id, title);
        return true;
    } catch (...) {
        Log::app().publicError("store_write_failed");
        return false;
    }
}

std::optional<std::string> AppMeetingRecording::liveMeetingTitle(std::int64_t id) const {
    try {
        const auto meeting = controller_.dictationStore().meeting(id);
        return meeting ? std::optional(meeting->title) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Date> AppMeetingRecording::activeSessionStartTime() const { return coordinator_->activeSessionStartTime(); }

LocalAPITranscribeStartResult AppMeetingRecording::startAPITranscribeJob(const std::filesystem::path&) {
    return {LocalAPITranscribeStartResult::Failed{"Transcribing an audio file through the local API is not available yet."}};
}

}  // namespace tandrel
