#include "TandrelApp/Application/AppMeetingRecording.hpp"

#include <QDesktopServices>
#include <QUrl>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/StatusBarController.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationServices.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/AudioCapture/RouteAwareMeetingMicRecorder.hpp"
#include "TandrelApp/Identity/AppDistributionChannel.hpp"
#include "TandrelApp/MeetingRecording/CompletedMeetingPersistence.hpp"
#include "TandrelApp/MeetingRecording/MeetingAudioImport.hpp"
#include "TandrelApp/MeetingRecording/MeetingSessionRecording.hpp"
#include "TandrelApp/MeetingSession/CoordinatorChunkTranscriber.hpp"
#include "TandrelApp/MeetingSession/CoordinatorSessionDiarization.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/Templates/MeetingTemplates.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelApp/Workspace/LinuxWorkspaceService.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Notifications/AppNotifications.hpp"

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

private:
    AppController& controller_;
    Executor& main_;
    std::weak_ptr<MeetingRecordingCoordinator> coordinator_;
};

// The import's view of the application: the coordinator's environment for the library, alerts,
// model and events, the coordinator for the start slot it shares, the local API for its jobs.
MeetingAudioImportHost audioImportHost(MeetingRecordingCoordinatorEnvironment& app, MeetingRecordingCoordinator& coordinator,
                                       AppController& controller) {
    MeetingAudioImportHost host;
    host.isTerminationAdmissionSealed = [&app] { return app.isTerminationAdmissionSealed(); };
    host.isMeetingRecordingBusy = [&coordinator] {
        return coordinator.isRecording() || coordinator.isStoppingMeetingRecording() || coordinator.isStartingMeetingRecording();
    };
    host.requireDatabaseAvailable = [&app](DatabaseActionBoundary boundary) { return app.requireDatabaseAvailable(boundary); };
    host.transitionDatabaseUnavailable = [&app](DatabaseUnavailableReasonCode reason) { app.transitionDatabaseUnavailable(reason); };
    host.meetingTranscriptionBackend = [&app] { return app.meetingTranscriptionBackend(); };
    host.defaultTemplate = [&app] {
        const AppConfig config = app.config();
        return MeetingTemplates::snapshot(config.defaultMeetingTemplateID, config.customMeetingTemplates);
    };
    host.cohereLanguage = [&app] { return CoordinatorChunkTranscriber::chunkLanguage(app.config().cohereLanguage); };
    host.setStartingMeetingRecording = [&coordinator](bool held) { coordinator.holdStartSlotForAudioImport(held); };
    host.updateMeetingStartStatus = [&coordinator](const std::optional<std::string>& status) {
        coordinator.updateAudioImportStatus(status);
    };
    // This desktop has no process activity for the app to hold while an import runs.
    host.beginMeetingActivity = [] {};
    host.endMeetingActivity = [] {};
    host.presentErrorAlert = [&app](const std::string& title, const std::string& message) { app.presentErrorAlert(title, message); };
    host.showMeetingDocument = [&app](std::int64_t meetingID) { app.showMeetingDocument(meetingID); };
    host.localAPITranscribeJobs = [&controller]() -> std::map<std::string, LocalAPITranscribeJob>& {
        return controller.localAPI().localAPITranscribeJobs();
    };
    host.publishEvent = [&app](const LocalAPILifecycleEvent& event) { app.publishLocalAPIEvent(event); };
    // No window offers the import screen yet, so nothing asks for a file.
    host.chooseAudioFile = []() -> Task<std::optional<std::filesystem::path>> { co_return std::nullopt; };
    if (currentAppDistributionChannel() == AppDistributionChannel::dev) {
        host.didCommitMeeting = [](std::int64_t) { AppNotifications::postDevelopmentMeetingDidComplete(); };
    }
    return host;
}

// The meetings' part in quitting: the recording stops through its ordinary stop and the quit waits
// for its stop task and for the clean-up of what that stop promoted, then for an audio import,
// before the library closes; stop-job recovery takes its own part as before.
class MeetingRecordingTerminationParticipant final : public MeetingTerminationParticipant {
public:
    MeetingRecordingTerminationParticipant(MeetingRecordingCoordinator& coordinator, CompletedMeetingPersistence& persistence,
                                           const MeetingAudioImport* audioImport, MeetingTerminationParticipant& stopRecovery)
        : coordinator_(coordinator), persistence_(persistence), audioImport_(audioImport), stopRecovery_(stopRecovery) {}
    void sealForApplicationTermination() override { stopRecovery_.sealForApplicationTermination(); }
    Task<void> settleCaptureForApplicationTermination() override {
        co_await coordinator_.settleForApplicationTermination();
        co_await persistence_.awaitStopJobMediaCleanups();
        co_await stopRecovery_.settleCaptureForApplicationTermination();
    }
    Task<void> settleImportsForApplicationTermination() override {
        if (audioImport_ != nullptr) {
            if (const std::optional<Task<void>> running = audioImport_->importTask()) {
                co_await *running;
            }
        }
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
    const MeetingAudioImport* audioImport_;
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
            return std::make_shared<MeetingSessionRecording>(std::move(session), request.calendarEventID);
        },
        .makeDurabilityStore = [store] { return store; },
        .recordingSupportDirectory = store.supportDirectory,
    });
    controllerEnvironment.setCoordinator(coordinator_);
    importTranscription_ = controller.transcriptionCoordinator();
    if (importTranscription_) {
        audioImport_ = std::make_unique<MeetingAudioImport>(main, controller.dictationStore(), *importTranscription_,
                                                            store.supportDirectory,
                                                            audioImportHost(*environment_, *coordinator_, controller));
    }
    controller_.setMeetingRecordingEntry(this);
    termination_ = std::make_unique<MeetingRecordingTerminationParticipant>(*coordinator_, *persistence_, audioImport_.get(),
                                                                            controller.meetingStopRecoveryTermination());
    ApplicationTerminationServices services = controller.terminationServices();
    services.meetings = termination_.get();
    controller.setTerminationServices(services);
}

std::shared_ptr<CompletedMeetingPersistence> AppMeetingRecording::makePersistence(AppController& controller, Executor& main) {
    CompletedMeetingPersistenceHost host;
    host.requireDatabaseAvailable = [&controller](DatabaseActionBoundary boundary) {
        return controller.requireDatabaseAvailable(boundary);
    };
    // The coordinator's rule: finalisation waits while the library is unavailable.
    host.requireMeetingFinalizationDatabase = [&controller] {
        if (!controller.appState().databaseAvailability().isAvailable()) {
            throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::writeFailed);
        }
    };
    host.transitionDatabaseUnavailable = [&controller](DatabaseUnavailableReasonCode reason) {
        controller.transitionDatabaseUnavailable(reason);
    };
    host.config = [&controller] { return controller.config(); };
    host.publishEvent = [&controller](const LocalAPILifecycleEvent& event) {
        controller.localAPI().localAPIServer().publishEvent(event);
    };
    if (currentAppDistributionChannel() == AppDistributionChannel::dev) {
        host.postDevelopmentMeetingCompletion = [] { AppNotifications::postDevelopmentMeetingDidComplete(); };
    }
    const MeetingStopMediaDurabilityStore store = controller.makeMeetingStopMediaDurabilityStore();
    return std::make_shared<CompletedMeetingPersistence>(CompletedMeetingPersistence::Dependencies{
        main, controller.dictationStore(), [&controller] { return controller.makeMeetingStopMediaDurabilityStore(); },
        store.supportDirectory / "speaker-samples", std::move(host)});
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
    return coordinator_->startMeetingRecording({request.title, request.initialTitleSource}, request.calendarEventID,
                                               request.openDocument, request.endDate);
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

LocalAPITranscribeStartResult AppMeetingRecording::startAPITranscribeJob(const std::filesystem::path& audioFile) {
    if (!audioImport_) {
        return {LocalAPITranscribeStartResult::Failed{transcriptionNotReady().description()}};
    }
    return audioImport_->startAPITranscribeJob(audioFile);
}

}  // namespace tandrel
