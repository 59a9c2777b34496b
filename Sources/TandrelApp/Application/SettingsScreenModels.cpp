#include "TandrelApp/Application/SettingsScreenModels.hpp"

#include <QGuiApplication>
#include <QQmlContext>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <algorithm>

#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/DictationPaneModel.hpp"
#include "TandrelApp/Application/PermissionsPaneModel.hpp"
#include "TandrelApp/Application/ScreenContextSwitch.hpp"
#include "TandrelApp/Application/SettingsPaneChanges.hpp"
#include "TandrelApp/Application/SettingsViewModel.hpp"
#include "TandrelApp/Application/ShortcutsViewModel.hpp"

namespace tandrel {

SettingsScreenModels::SettingsScreenModels(AppController& controller, DashboardActions& actions, Executor& main, Clock& clock)
    : changes_(std::make_unique<SettingsPaneChanges>(controller)),
      // The settings view's own defaults, beside the application's other per-user settings.
      viewDefaults_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                QString::fromStdString(controller.identity().applicationID),
                                                QStringLiteral("view-defaults"))),
      pendingScreenContext_(std::make_unique<SettingsPendingScreenContextRequestStore>(*viewDefaults_)),
      screenCapture_(std::make_unique<DisplayScreenCapturePermission>()),
      screenContext_(std::make_unique<ScreenContextSwitch>(controller, *changes_, *screenCapture_, *pendingScreenContext_, clock)),
      settings_(std::make_unique<SettingsViewModel>(controller.appState(), actions, *changes_, [] {
          // A panel along a screen's top edge gives the island its bar.
          const QList<QScreen*> screens = QGuiApplication::screens();
          return std::any_of(screens.begin(), screens.end(), [](const QScreen* screen) {
              return screen->availableGeometry().top() > screen->geometry().top();
          });
      })),
      shortcuts_(std::make_unique<ShortcutsViewModel>(controller, *changes_)),
      dictationPane_(std::make_unique<DictationPaneModel>(controller, *changes_, *screenContext_,
                                                          [] { return PostProcessorOption::downloaded(); })),
      permissionProbe_(std::make_unique<DesktopPermissionProbe>()),
      permissionsPane_(std::make_unique<PermissionsPaneModel>(*permissionProbe_, *screenContext_, main, clock))
{
}

SettingsScreenModels::~SettingsScreenModels() = default;

void SettingsScreenModels::install(QQmlContext& context, QWindow& window)
{
    context.setContextProperty(QStringLiteral("settings"), settings_.get());
    context.setContextProperty(QStringLiteral("shortcuts"), shortcuts_.get());
    context.setContextProperty(QStringLiteral("dictationPane"), dictationPane_.get());
    context.setContextProperty(QStringLiteral("permissionsPane"), permissionsPane_.get());
    window.installEventFilter(shortcuts_.get());
}

}  // namespace tandrel
