#pragma once

#include <memory>

#include "Concurrency/Executor.hpp"
#include "TandrelApp/Identity/AppIdentity.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/LaunchAtLoginManaging.hpp"
#include "TandrelApp/AppShell/LaunchAtLoginSettings.hpp"
#include "TandrelApp/Application/AlertPresenter.hpp"
#include "TandrelApp/Application/DatabaseRecoveryWindowController.hpp"
#include "TandrelApp/Application/StatusBarController.hpp"
#include "TandrelApp/Configuration/ConfigStore.hpp"

namespace tandrel {

// The library start-up attempt and its recovery, built by the database lifecycle.
class DatabaseStartupAttempting {
public:
    virtual ~DatabaseStartupAttempting() = default;
    // Returns at once; the attempt publishes the availability on the application state.
    virtual void attemptDatabaseStartup() = 0;
};

// The central controller: a facade whose operations forward to the components it owns. It lives
// on the main thread from launch until the process ends.
class AppController {
public:
    // `mainExecutor` runs the main thread's work (the Qt event loop in the application).
    AppController(AppIdentity identity, Executor& mainExecutor, ConfigStore& configStore,
                  LaunchAtLoginManaging& launchAtLoginManager, DatabaseStartupAttempting* databaseStartup);
    ~AppController();

    AppState& appState() { return appState_; }
    const AppConfig& config() const { return config_; }
    const AppIdentity& identity() const { return identity_; }

    // Saves the whole configuration and republishes it.
    void updateConfig(const AppConfig& config);

    // Starts the library start-up attempt, when the database lifecycle is present.
    void attemptDatabaseStartup();
    // Shows the library recovery window, created once and reused.
    void presentDatabaseRecovery();
    // Creates the tray item once; a repeated start-up keeps the existing one.
    void installStatusBar();
    void quitApp();

    // Alerts ride on a window of the application; false when none could carry it.
    bool presentErrorAlert(const std::string& title, const std::string& message)
    {
        return alerts_.presentErrorAlert(title, message);
    }

    void setLaunchAtLogin(bool enabled) { launchAtLogin_.setLaunchAtLogin(enabled); }
    void syncLaunchAtLoginConfigWithSystem() { launchAtLogin_.syncLaunchAtLoginConfigWithSystem(); }

    StatusBarController* statusBarController() const { return statusBar_.get(); }
    DatabaseRecoveryWindowController& databaseRecovery() { return recovery_; }

    // The tray menu's handlers.
    void perform(StatusBarAction action, const std::string& payload);

private:
    StatusBarMenuInputs statusBarInputs() const;

    AppIdentity identity_;
    ConfigStore& configStore_;
    AppState appState_;
    AppConfig config_;
    LaunchAtLoginSettings launchAtLogin_;
    DatabaseStartupAttempting* databaseStartup_;
    DatabaseRecoveryWindowController recovery_;
    std::unique_ptr<StatusBarController> statusBar_;
    AlertPresenter alerts_;
};

}  // namespace tandrel
