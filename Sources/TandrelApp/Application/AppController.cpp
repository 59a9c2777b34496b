#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/AppVoiceNoteRecovery.hpp"
#include "TandrelApp/Application/AppDictationEnvironment.hpp"
#include "TandrelApp/Dictation/DictationCoordinator.hpp"
#include "TandrelApp/Application/AppControllerCalendarEnvironment.hpp"
#include "TandrelApp/Application/FloatingMeetingNoticePanel.hpp"
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"

#include "TandrelApp/Application/MeetingStopRecoveryPromptPresenter.hpp"
#include "TandrelApp/MeetingStopRecovery/MeetingStopRecoveryDriver.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include "Concurrency/Error.hpp"
#include "TandrelApp/SummaryBackends/SummaryBackendInstallation.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Notifications/AppNotifications.hpp"

namespace tandrel {

AppController::AppController(AppIdentity identity, Executor& mainExecutor, Clock& clock, ConfigStore& configStore,
                             LaunchAtLoginManaging& launchAtLoginManager, DictationStore& dictationStore,
                             AppStartupDependencies startupDependencies)
    : identity_(std::move(identity)),
      mainExecutor_(mainExecutor),
      clock_(clock),
      configStore_(configStore),
      dictationStore_(dictationStore),
      startupDependencies_(std::move(startupDependencies)),
      appState_(mainExecutor),
      config_(configStore.load()),
      launchAtLogin_({appState_, [this]() -> const AppConfig& { return config_; },
                      [this](const AppConfig& updated) { updateConfig([&](AppConfig& config) { config = updated; }); }},
                     LaunchAtLoginCoordinator(launchAtLoginManager)),
      recovery_(appState_, [this] { attemptDatabaseStartup(); }, [this] { quitApp(); })
{
    recovery_.model().setLibraryFile(dictationStore_.resolvedDatabaseURL(), [this] { revealLibraryFile(); });
    chatGPTAuth_ = startupDependencies_.chatGPTAuth
                       ? startupDependencies_.chatGPTAuth
                       : ChatGPTAuthManager::applicationDefault(mainExecutor, clock, configStore.configURL().parent_path(),
                                                                configStore.credentialStore(), ChatGPTOAuthSettings::from(config_));
    SummaryBackendInstallation::install(mainExecutor, chatGPTAuth_);
    installTranscription();
    appState_.setConfig(config_);
    appState_.publishChatGPTCredentialState(*chatGPTAuth_);
    installTermination();
    installMeetingStopRecovery();
    terminationOwner_->setAccounts(chatGPTAuth_.get());
}

AppController::~AppController()
{
    // Nothing posted from now on reaches this controller.
    weakFactory_.invalidateWeakPtrs();
    // Recovery tasks that are still queued end without acting.
    meetingStopRecovery_->sealMeetingStopRecoveryForApplicationTermination();
    dataDidChangeObserver_.reset();
    developmentMeetingDidCompleteObserver_.reset();
    if (databaseReads_) {
        databaseReads_->startup.invalidate();
        databaseReads_->search.closeDatabaseBoundary();
        databaseReads_->snapshots.invalidate();
    }
}

void AppController::presentStandardUpdateCheck()
{
    if (const auto reason = updater_->checksUnavailableReason()) {
        appState_.setGlintUpdateStatus(GlintUpdateStatus::disabled(*reason));
        return;
    }
    updater_->checkForUpdates();
}

void AppController::installStatusBar()
{
    if (statusBar_) {
        return;
    }
    statusBar_ = std::make_unique<StatusBarController>(
        identity_.displayName, [this] { return statusBarInputs(); },
        [this](StatusBarAction action, const std::string& payload) { perform(action, payload); });
    // GNOME shows no tray without an extension: the app would be invisible and silent. The icon
    // registers itself once a tray host starts.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        Log::app().publicNotice("tray_host_unavailable");
        desktopNotifier().notify(
            identity_.displayName + " is running without a tray icon",
            "This desktop shows no system tray (a StatusNotifier host), so the menu is out of reach. Meetings start and "
            "stop with the meeting hotkey (\"enable_meeting_recording_hotkey\" in config.json) or the local API "
            "(POST /v1/recording/start); the icon appears once a tray starts.");
    }
}

StatusBarMenuInputs AppController::statusBarInputs()
{
    StatusBarMenuInputs inputs;
    inputs.displayName = identity_.displayName;
    inputs.version = TANDREL_APP_VERSION;
    inputs.meetingRecordingActive = appState_.isMeetingRecording();
    inputs.meetingRecordingPaused = appState_.isMeetingRecordingPaused();
    inputs.updatesUnavailableReason = updater_->checksUnavailableReason();
    inputs.updatesConfigured = !inputs.updatesUnavailableReason;
    inputs.localAPIProblem = localAPI().listenProblem();
    for (const DictationRecord& dictation : recentDictations()) {
        inputs.recentDictations.push_back(dictation.rawText);
    }
    return inputs;
}

void AppController::perform(StatusBarAction action, const std::string& payload)
{
    switch (action) {
        case StatusBarAction::quitApp: quitApp(); return;
        case StatusBarAction::copyRecentDictation:
            QGuiApplication::clipboard()->setText(QString::fromStdString(payload));
            return;
        case StatusBarAction::none: return;
        case StatusBarAction::checkForUpdates: presentStandardUpdateCheck(); return;
        case StatusBarAction::openHistoryWindow:
        case StatusBarAction::openSettingsTab:
        case StatusBarAction::toggleMeetingRecording:
        case StatusBarAction::toggleMeetingRecordingPause:
        case StatusBarAction::discardMeetingWithConfirmation:
            break;
    }
    // Everything else needs the library first.
    if (!appState_.databaseAvailability().isAvailable()) {
        presentDatabaseRecovery();
        return;
    }
    switch (action) {
        case StatusBarAction::openHistoryWindow: openHistoryWindow(); return;
        case StatusBarAction::openSettingsTab: presentHistoryWindow(DashboardTab::settings); return;
        case StatusBarAction::toggleMeetingRecording: toggleMeetingRecording(); return;
        case StatusBarAction::toggleMeetingRecordingPause: toggleMeetingRecordingPause(); return;
        case StatusBarAction::discardMeetingWithConfirmation: discardMeetingWithConfirmation(); return;
        case StatusBarAction::none:
        case StatusBarAction::copyRecentDictation:
        case StatusBarAction::checkForUpdates:
        case StatusBarAction::quitApp:
            break;
    }
    Log::app().publicNotice("menu_action_not_installed");
}

void AppController::toggleMeetingRecording()
{
    if (meetingRecording_ == nullptr) {
        Log::app().publicNotice("meeting_recording_not_installed");
        return;
    }
    meetingRecording_->toggleMeetingRecording();
}

void AppController::toggleMeetingRecordingPause()
{
    if (meetingRecording_ == nullptr) {
        Log::app().publicNotice("meeting_recording_not_installed");
        return;
    }
    if (meetingRecording_->isMeetingRecordingPaused()) {
        meetingRecording_->resumeMeetingRecording();
    } else {
        meetingRecording_->pauseMeetingRecording();
    }
}

void AppController::discardMeetingWithConfirmation()
{
    if (meetingRecording_ == nullptr) {
        Log::app().publicNotice("meeting_recording_not_installed");
        return;
    }
    meetingRecording_->discardMeetingWithConfirmation();
}

}  // namespace tandrel
