#pragma once

#include <memory>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"

class QQmlContext;
class QSettings;
class QWindow;

namespace tandrel {

class AppController;
class DashboardActions;
class DictationPaneModel;
class DesktopPermissionProbe;
class DisplayScreenCapturePermission;
class PermissionsPaneModel;
class ScreenContextSwitch;
class SettingsPaneChanges;
class SettingsPendingScreenContextRequestStore;
class SettingsViewModel;
class ShortcutsViewModel;

// The settings screen's view models and what they share, made with the main window and kept
// while it lives. Main thread only; the controller, the actions, the executor and the clock
// outlive them.
class SettingsScreenModels {
public:
    SettingsScreenModels(AppController& controller, DashboardActions& actions, Executor& main, Clock& clock);
    ~SettingsScreenModels();

    // Names them for the window's views ("settings", "shortcuts", "dictationPane", "permissionsPane") and lets the
    // shortcut capture read the window's key events.
    void install(QQmlContext& context, QWindow& window);

private:
    std::unique_ptr<SettingsPaneChanges> changes_;
    std::unique_ptr<QSettings> viewDefaults_;
    std::unique_ptr<SettingsPendingScreenContextRequestStore> pendingScreenContext_;
    std::unique_ptr<DisplayScreenCapturePermission> screenCapture_;
    std::unique_ptr<ScreenContextSwitch> screenContext_;
    std::unique_ptr<SettingsViewModel> settings_;
    std::unique_ptr<ShortcutsViewModel> shortcuts_;
    std::unique_ptr<DictationPaneModel> dictationPane_;
    std::unique_ptr<DesktopPermissionProbe> permissionProbe_;
    std::unique_ptr<PermissionsPaneModel> permissionsPane_;
};

}  // namespace tandrel
