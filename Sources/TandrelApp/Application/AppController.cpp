#include "TandrelApp/Application/AppController.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include "Concurrency/Error.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

AppController::AppController(AppIdentity identity, Executor& mainExecutor, ConfigStore& configStore,
                             LaunchAtLoginManaging& launchAtLoginManager, DatabaseStartupAttempting* databaseStartup)
    : identity_(std::move(identity)),
      configStore_(configStore),
      appState_(mainExecutor),
      config_(configStore.load()),
      launchAtLogin_({appState_, [this]() -> const AppConfig& { return config_; },
                      [this](const AppConfig& updated) { updateConfig(updated); }},
                     LaunchAtLoginCoordinator(launchAtLoginManager)),
      databaseStartup_(databaseStartup),
      recovery_(appState_, [this] { attemptDatabaseStartup(); }, [this] { quitApp(); }),
      alerts_([this] {
          if (statusBar_) {
              statusBar_->refresh();
          }
      })
{
    appState_.setConfig(config_);
}

AppController::~AppController() = default;

void AppController::updateConfig(const AppConfig& config)
{
    config_ = config;
    try {
        configStore_.save(config_);
    } catch (const Error& error) {
        Log::app().publicError("config_save_failed", {LogPublicField::errorCode(error.code())});
    }
    appState_.setConfig(config_);
}

void AppController::attemptDatabaseStartup()
{
    if (databaseStartup_ == nullptr) {
        Log::app().publicNotice("database_lifecycle_not_installed");
        return;
    }
    databaseStartup_->attemptDatabaseStartup();
}

void AppController::presentDatabaseRecovery() { recovery_.show(); }

void AppController::installStatusBar()
{
    if (statusBar_) {
        return;
    }
    statusBar_ = std::make_unique<StatusBarController>(
        identity_.displayName, [this] { return statusBarInputs(); },
        [this](StatusBarAction action, const std::string& payload) { perform(action, payload); });
}

void AppController::quitApp() { QCoreApplication::quit(); }

StatusBarMenuInputs AppController::statusBarInputs() const
{
    StatusBarMenuInputs inputs;
    inputs.displayName = identity_.displayName;
    inputs.version = TANDREL_APP_VERSION;
    inputs.meetingRecordingActive = appState_.isMeetingRecording();
    inputs.meetingRecordingPaused = appState_.isMeetingRecordingPaused();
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
        case StatusBarAction::openHistoryWindow:
        case StatusBarAction::openSettingsTab:
        case StatusBarAction::toggleMeetingRecording:
        case StatusBarAction::toggleMeetingRecordingPause:
        case StatusBarAction::discardMeetingWithConfirmation:
        case StatusBarAction::checkForUpdates:
            break;
    }
    // Everything else needs the library first.
    if (!appState_.databaseAvailability().isAvailable()) {
        presentDatabaseRecovery();
        return;
    }
    Log::app().publicNotice("menu_action_not_installed");
}

}  // namespace tandrel
