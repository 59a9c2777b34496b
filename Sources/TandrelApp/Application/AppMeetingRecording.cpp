#include "TandrelApp/Application/AppMeetingRecording.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Platform/Desktop/FileManager.hpp"
#include "Platform/Desktop/SoundSettings.hpp"
#include "TandrelApp/Application/MeetingRecordingAlertPresenter.hpp"
#include "TandrelApp/Application/ProductionScreenContext.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/MeetingDetectionPrompts.hpp"
#include "TandrelApp/Application/StatusBarController.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationServices.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/AppShell/X11HotkeyEventSource.hpp"
#include "TandrelApp/AudioCapture/RouteAwareMeetingMicRecorder.hpp"
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"
#include "TandrelApp/Identity/AppDistributionChannel.hpp"
#include "TandrelApp/MeetingRecording/CompletedMeetingPersistence.hpp"
#include "TandrelApp/MeetingRecording/MeetingAudioImport.hpp"
#include "TandrelApp/MeetingRecording/MeetingMediaDeletionOutboxDrain.hpp"
#include "TandrelApp/MeetingRecording/MeetingSessionRecording.hpp"
#include "TandrelApp/MeetingRecording/MeetingStartContextScope.hpp"
#include "TandrelApp/MeetingSession/CoordinatorChunkTranscriber.hpp"
#include "TandrelApp/MeetingSession/CoordinatorSessionDiarization.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/Privacy/MeetingContextCollectionPolicy.hpp"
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

// The screen-context scope of the session and the settings-narrowed scope its processing asks for.
void installContextCaptureScope(MeetingSession& session, AppController& controller, const MeetingRecordingSessionRequest& request) {
    session.meetingContextCaptureScope = meetingStartContextScope(request.contextSource, request.config);
    session.contextCaptureScopeProvider = [&controller, summary = request.summaryBackendOverride,
                                           templateID = request.config.defaultMeetingTemplateID, scope = session.meetingContextCaptureScope] {
        return MeetingContextCollectionPolicy::authorizedScope(meetingProcessingConfig(controller.config(), summary, templateID), scope);
    };
}

class ControllerMeetingRecordingEnvironment final : public MeetingRecordingCoordinatorEnvironment {
public:
    ControllerMeetingRecordingEnvironment(AppController& controller, Executor& main, MeetingEditorPersistence& editorPersistence)
        : controller_(controller), main_(main), editorPersistence_(editorPersistence),
          alerts_(controller.alertPresenter(), [&controller] { controller.showMeetingLibrary(); }) {}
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
            showCapture(*coordinator);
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
    void showMeetingsWindow() override { controller_.presentHistoryWindow(DashboardTab::meetings); }
    void leaveMeetingIfSelected(std::int64_t meetingID) override {
        AppState& state = controller_.appState();
        if (state.selectedMeetingID() == meetingID) {
            state.setSelectedMeetingID(std::nullopt);
            state.setSelectedMeetingRecord(std::nullopt);
            state.setMeetingsNavigationState(MeetingsNavigationState::browser());
        }
    }
    void openExternalLink(const std::string& url) override {
        if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url)))) {
            Log::meeting().publicError("meeting_link_not_opened");
        }
    }
    void publishLocalAPIEvent(const LocalAPILifecycleEvent& event) override {
        controller_.localAPI().localAPIServer().publishEvent(event);
    }
    // The tray's title follows the recording state on the next refresh; the stage word goes
    // when nothing processes any more.
    void setMeetingProcessingIndicator(bool processing) override {
        if (StatusBarController* statusBar = controller_.statusBarController(); statusBar && !processing) {
            statusBar->setMeetingProcessingStage(std::nullopt);
        }
        controller_.syncAppState();
    }
    // No recorder panel yet: the tray's tooltip shows the stage, as it shows the recording state.
    void showMeetingProcessingStage(const std::string& word) override {
        if (StatusBarController* statusBar = controller_.statusBarController()) {
            statusBar->setMeetingProcessingStage(word);
        }
    }
    DatabaseAvailabilityState databaseAvailability() const override { return controller_.appState().databaseAvailability(); }
    MeetingEditorPersistence& meetingEditorPersistence() override { return editorPersistence_; }
    std::optional<std::int64_t> liveMeetingTranscriptOwnerID() const override {
        return controller_.appState().liveMeetingTranscriptOwnerID();
    }
    void setLiveMeetingTranscript(const std::string& text, std::optional<std::int64_t> ownerID) override {
        AppState& state = controller_.appState();
        state.setLiveMeetingTranscript(text);
        state.setLiveMeetingTranscriptOwnerID(ownerID);
    }
    void showMeetingCompletionNotification(std::int64_t, const std::string& title) override {
        Log::meeting().publicNotice("meeting_completed");
        controller_.desktopNotifier().notify("Meeting saved", quotedTitle(title) + " is in your library.");
    }
    std::optional<std::function<void()>> beginAlert(const MeetingRecordingAlert& alert, MeetingRecordingAlertAnchor anchor,
                                                    AlertCompletion completion) override {
        return alerts_.begin(alert, anchor, std::move(completion));
    }
    bool presentAlert(const MeetingRecordingAlert& alert, AlertCompletion completion) override {
        return alerts_.present(alert, std::move(completion));
    }
    void beep() override { QApplication::beep(); }
    std::string applicationDisplayName() const override { return controller_.identity().displayName; }
    bool canOpenSoundSettings() const override { return platform::findSoundSettings().has_value(); }
    void openSoundSettings() override {
        try {
            if (const auto settings = platform::findSoundSettings()) {
                platform::openSoundSettings(*settings);
                return;
            }
        } catch (...) {
        }
        Log::app().publicError("sound_settings_not_opened");
        controller_.presentErrorAlert("Sound settings not opened",
                                      "Velloro couldn't start the sound settings. Open them from your desktop's settings.");
    }
    void revealInFileManager(const std::filesystem::path& file) override {
        try {
            platform::revealInFileManager(file);
        } catch (...) {
            Log::app().publicError("meeting_recording_reveal_failed");
            controller_.presentErrorAlert("Recording not shown",
                                          "No file manager could be opened. Install a file manager (or xdg-open), then try "
                                          "again.");
        }
    }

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
    static std::string quotedTitle(const std::string& title) {
        return title.empty() ? std::string("The meeting") : "\u201c" + title + "\u201d";
    }
    // The tray shows a meeting whose audio is captured; its start and its stop are announced, so
    // that recording is never silent.
    void showCapture(MeetingRecordingCoordinator& coordinator) {
        std::optional<StatusBarController::MeetingCapture> capture;
        const std::optional<Date> startedAt = coordinator.activeSessionStartTime();
        const std::optional<std::int64_t> meetingID = coordinator.activeMeetingID();
        if (coordinator.isRecording() && !coordinator.isStoppingMeetingRecording() && startedAt) {
            const std::optional<std::string> title = meetingID ? coordinator.liveMeetingTitle(*meetingID) : std::nullopt;
            capture = StatusBarController::MeetingCapture{title.value_or(""), *startedAt, coordinator.isPaused()};
        }
        if (StatusBarController* statusBar = controller_.statusBarController()) {
            statusBar->setMeetingCapture(capture);
        }
        if (capture && !announcedCapture_) {
            announcedCapture_ = capture->title;
            controller_.desktopNotifier().notify(
                "Recording meeting", "Velloro is recording your microphone and the other applications\u2019 audio for " +
                                         quotedTitle(capture->title) + ". Stop it from the tray menu or the meeting hotkey.");
        } else if (!capture && announcedCapture_) {
            if (coordinator.isStoppingMeetingRecording()) {
                controller_.desktopNotifier().notify("Meeting recording stopped",
                                                     quotedTitle(*announcedCapture_) + " is being transcribed and saved.");
            }
            announcedCapture_.reset();
        }
    }

    AppController& controller_;
    Executor& main_;
    MeetingEditorPersistence& editorPersistence_;
    MeetingRecordingAlertPresenter alerts_;
    // The title of the capture the user was told about; none while nothing is captured.
    std::optional<std::string> announcedCapture_;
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
        return MeetingTemplates::resolveDefinition(config.defaultMeetingTemplateID, config.customMeetingTemplates).snapshot();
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
    // Open save questions are answered "save", so that the stops waiting on them can finish.
    void sealForApplicationTermination() override {
        coordinator_.recordingSavePrompts().sealForApplicationTermination();
        stopRecovery_.sealForApplicationTermination();
    }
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
        coordinator_.checkpointCachedEditsForApplicationTermination();
        co_await stopRecovery_.checkpointCachedEditsForApplicationTermination();
    }
    bool hasSettledOwnersForApplicationTermination() const override {
        return coordinator_.hasSettledForApplicationTermination() && !coordinator_.recordingSavePrompts().hasOpenQuestions() &&
               stopRecovery_.hasSettledOwnersForApplicationTermination();
    }
    Task<void> settleImportsAfterApplicationTerminationAbort() override {
        co_await stopRecovery_.settleImportsAfterApplicationTerminationAbort();
    }
    void reopenMeetingStopRecoveryAfterApplicationTerminationAbort() override {
        stopRecovery_.reopenMeetingStopRecoveryAfterApplicationTerminationAbort();
    }
    void reopenSavePromptsAfterApplicationTerminationAbort() override { coordinator_.recordingSavePrompts().reopenAdmission(); }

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
    editorPersistence_ = std::make_unique<MeetingEditorPersistence>(
        controller.dictationStore(), editorRegistry_,
        MeetingEditorPersistence::Host{
            .requireDatabaseAvailable = [&controller](DatabaseActionBoundary boundary) { return controller.requireDatabaseAvailable(boundary); },
            .transitionDatabaseUnavailable = [&controller](DatabaseUnavailableReasonCode reason) { controller.transitionDatabaseUnavailable(reason); },
            .forgetLiveMeetingTitle = [this](std::int64_t id) { coordinator_->forgetLiveMeetingTitle(id); },
        });
    auto environment = std::make_unique<ControllerMeetingRecordingEnvironment>(controller, main, *editorPersistence_);
    ControllerMeetingRecordingEnvironment& controllerEnvironment = *environment;
    environment_ = std::move(environment);
    const MeetingStopMediaDurabilityStore store = controller.makeMeetingStopMediaDurabilityStore();
    coordinator_ = MeetingRecordingCoordinator::make({
        .main = main,
        .background = BackgroundPool::shared(),
        .clock = controller.clock(),
        .environment = *environment_,
        .persistence = persistence_,
        .makeSession = [&controller, &main](const MeetingRecordingSessionRequest& request) -> std::shared_ptr<MeetingRecordingSession> {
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
            installContextCaptureScope(*session, controller, request);
            ProductionScreenContext::shared().installMeetingCollector(*session, main);
            return std::make_shared<MeetingSessionRecording>(std::move(session), request.calendarEventID);
        },
        .makeDurabilityStore = [store] { return store; },
        .recordingSupportDirectory = store.supportDirectory,
        .drainMediaDeletionOutboxAssumingRecoveryLeaseHeld =
            [&controller, store] {
                const MeetingMediaDeletionOutboxDrain drain(
                    {controller.dictationStore(), [store] { return store; }, [&controller] { return controller.referencedVoiceNoteAudioPaths(); }});
                drain.drainAssumingRecoveryLeaseHeld();
            },
        .hotkeySource = std::make_shared<X11HotkeyEventSource>(),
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

std::shared_ptr<CompletedMeetingPersistence> AppMeetingRecording::makePersistence(
    AppController& controller, Executor& main, std::function<MeetingRecordingCoordinator*()> coordinator) {
    CompletedMeetingPersistenceHost host;
    host.requireDatabaseAvailable = [&controller](DatabaseActionBoundary boundary) {
        return controller.requireDatabaseAvailable(boundary);
    };
    // The coordinator's rule: finalisation waits while the library is unavailable.
    host.requireMeetingFinalizationDatabase = [coordinator] {
        MeetingRecordingCoordinator* recording = coordinator();
        if (recording == nullptr) {
            throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::writeFailed);
        }
        recording->requireMeetingFinalizationDatabase();
    };
    host.liveMeetingTitle = [coordinator](std::int64_t id) {
        MeetingRecordingCoordinator* recording = coordinator();
        return recording != nullptr ? recording->liveMeetingTitle(id) : std::nullopt;
    };
    host.forgetLiveMeetingTitle = [coordinator](std::int64_t id) {
        if (MeetingRecordingCoordinator* recording = coordinator()) recording->forgetLiveMeetingTitle(id);
    };
    host.cachedManualNotes = [coordinator](std::int64_t id) {
        MeetingRecordingCoordinator* recording = coordinator();
        return recording != nullptr ? recording->cachedMeetingManualNotes(id) : std::nullopt;
    };
    host.clearCachedManualNotes = [coordinator](std::int64_t id) {
        if (MeetingRecordingCoordinator* recording = coordinator()) recording->clearCachedMeetingManualNotes(id);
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

std::optional<std::string> AppMeetingRecording::missingTranscriptionModelMessage() {
    return coordinator_->missingTranscriptionModelMessage();
}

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
void AppMeetingRecording::startQuickNoteMeeting() { coordinator_->startQuickNoteMeeting(); }
bool AppMeetingRecording::isMeetingRecordingPaused() const { return coordinator_->isPaused(); }
void AppMeetingRecording::pauseMeetingRecording() { coordinator_->pauseMeetingRecording(); }
void AppMeetingRecording::resumeMeetingRecording() { coordinator_->resumeMeetingRecording(); }

void AppMeetingRecording::discardMeetingWithConfirmation() { coordinator_->discardMeetingWithConfirmation(); }

void AppMeetingRecording::stopMeetingRecording(const std::string& reason) { coordinator_->stopMeetingRecording(reason); }

bool AppMeetingRecording::updateMeetingTitle(std::int64_t id, const std::string& title) {
    // Only the recording meeting is renamed here; a saved one is renamed in the library.
    return coordinator_->activeMeetingID() == id && coordinator_->updateMeetingTitle(id, title);
}

std::optional<std::string> AppMeetingRecording::liveMeetingTitle(std::int64_t id) const { return coordinator_->liveMeetingTitle(id); }

std::optional<Date> AppMeetingRecording::activeSessionStartTime() const { return coordinator_->activeSessionStartTime(); }

void AppMeetingRecording::cancelDeferredDatabaseWritesForOutage() { coordinator_->cancelDeferredDatabaseWritesForOutage(); }
void AppMeetingRecording::suspendForDatabaseOutage() {
    coordinator_->suspendForDatabaseOutage();
    if (audioImport_) {
        audioImport_->cancelAudioImportForDatabaseOutage();
    }
}

void AppMeetingRecording::cancelMeetingPreparation() {
    // The start slot may be held by an audio import rather than a meeting start.
    if (audioImport_ && audioImport_->hasOpenSession()) {
        audioImport_->cancelAudioImportByUser();
        return;
    }
    coordinator_->cancelMeetingPreparation();
}
void AppMeetingRecording::reconcileDeferredMeetingStartFailuresAfterDatabaseRecovery() {
    coordinator_->reconcileDeferredMeetingStartFailuresAfterDatabaseRecovery();
}
void AppMeetingRecording::flushCachedLiveEditsAfterDatabaseRecovery() { coordinator_->flushCachedLiveEditsAfterDatabaseRecovery(); }

LocalAPITranscribeStartResult AppMeetingRecording::startAPITranscribeJob(const std::filesystem::path& audioFile) {
    if (!audioImport_) {
        return {LocalAPITranscribeStartResult::Failed{transcriptionNotReady().description()}};
    }
    return audioImport_->startAPITranscribeJob(audioFile);
}

void AppMeetingRecording::importAudioFileFromURL(const std::filesystem::path& file) {
    if (!audioImport_) {
        Log::app().publicError("audio_import_not_ready");
        controller_.presentErrorAlert("Import failed", transcriptionNotReady().description());
        return;
    }
    audioImport_->importAudioFileFromURL(file);
}

}  // namespace tandrel
