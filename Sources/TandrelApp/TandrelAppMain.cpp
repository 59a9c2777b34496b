// The process entry of the tray application.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <filesystem>

#include "TandrelApp/AppShell/AppIdentity.hpp"
#include "TandrelApp/AppShell/QtMainExecutor.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Configuration/ConfigStore.hpp"
#include "TandrelCore/AppPaths.hpp"
#include "TandrelCore/Log.hpp"

namespace {

// The failure alert of a start whose runtime paths cannot be resolved; the process then ends.
int failToStart(const tandrel::AppIdentity& identity, const QString& reason)
{
    tandrel::Log::app().publicError("failed_to_start");
    QMessageBox alert;
    alert.setText(QString::fromStdString(identity.displayName + " failed to start"));
    alert.setInformativeText(reason);
    alert.setStandardButtons(QMessageBox::Ok);
    alert.exec();
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace tandrel;
    const AppIdentity identity = AppIdentity::current();
    const std::string supportName = identity.supportDirectoryName();

    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(identity.displayName));
    QApplication::setDesktopFileName(QString::fromStdString(identity.applicationID));
    // A tray application: closing a window never quits it.
    QApplication::setQuitOnLastWindowClosed(false);

    if (!AppPaths::applicationSupportDirectoryURL()) {
        return failToStart(identity, QStringLiteral("Could not locate the per-user data folder. Set HOME (or "
                                                    "XDG_DATA_HOME) and start Velloro again."));
    }
    AppPaths::migrateLegacyModelCacheIfNeeded();
    AppPaths::migrateLegacySupportDirectoryIfNeeded(supportName);
    QApplication::setWindowIcon(StatusBarController::logoMark());

    QtMainExecutor mainExecutor;
    ConfigStore configStore(AppPaths::defaultSupportDirectoryURL(supportName) / "config.json");
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    XDGAutostartLaunchAtLoginManager launchAtLogin(XDGAutostartLaunchAtLoginManager::defaultAutostartDirectory(),
                                                   identity.applicationID, identity.displayName,
                                                   error ? std::filesystem::path(argv[0]) : executable);

    AppController controller(identity, mainExecutor, configStore, launchAtLogin, nullptr);
    controller.installStatusBar();
    controller.syncLaunchAtLoginConfigWithSystem();
    controller.attemptDatabaseStartup();
    Log::app().publicNotice("launched");
    return QApplication::exec();
}
