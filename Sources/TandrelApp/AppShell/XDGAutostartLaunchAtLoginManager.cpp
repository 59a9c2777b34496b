#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"

#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "Platform/SystemError.hpp"
#include "Platform/XDG/DesktopEntryExec.hpp"
#include "Platform/XDG/XDGDirectories.hpp"

namespace tandrel {
namespace {

bool saysHidden(const std::filesystem::path& entry)
{
    std::ifstream file(entry);
    std::string line;
    while (std::getline(file, line)) {
        if (line == "Hidden=true") {
            return true;
        }
    }
    return false;
}

}  // namespace

XDGAutostartLaunchAtLoginManager::XDGAutostartLaunchAtLoginManager(std::optional<std::filesystem::path> autostartDirectory,
                                                                   std::string applicationID,
                                                                   std::string applicationName,
                                                                   std::filesystem::path executable)
    : directory_(std::move(autostartDirectory)),
      entryPath_(directory_ ? std::optional(*directory_ / (applicationID + ".desktop")) : std::nullopt),
      applicationName_(std::move(applicationName)),
      executable_(std::move(executable))
{
}

std::optional<std::filesystem::path> XDGAutostartLaunchAtLoginManager::defaultAutostartDirectory()
{
    return platform::xdgFolder(platform::XDGFolder::autostart);
}

LaunchAtLoginRegistrationState XDGAutostartLaunchAtLoginManager::registrationState() const
{
    std::error_code error;
    if (!entryPath_ || !std::filesystem::is_regular_file(*entryPath_, error) || saysHidden(*entryPath_)) {
        return LaunchAtLoginRegistrationState::disabled;
    }
    return LaunchAtLoginRegistrationState::enabled;
}

void XDGAutostartLaunchAtLoginManager::setEnabled(bool enabled)
{
    const bool registered = isOn(registrationState());
    if (enabled == registered) {
        return;
    }
    if (!enabled) {
        std::error_code error;
        if (!std::filesystem::remove(*entryPath_, error) && error) {
            throw platform::SystemError(error.value(), "remove autostart entry");
        }
        return;
    }
    if (!directory_) {
        throw Error("LaunchAtLogin", 1,
                    "Launch at login needs the per-user configuration folder, and none is known: set " +
                        std::string(platform::xdgFolderVariables(platform::XDGFolder::autostart)) + " and try again.");
    }
    // Refused before any folder is made: a path the entry cannot name leaves nothing behind.
    const std::string exec = platform::desktopEntryExecValue(executable_);
    std::error_code error;
    std::filesystem::create_directories(*directory_, error);
    if (error) {
        throw platform::SystemError(error.value(), "create autostart directory");
    }
    const std::string entry = "[Desktop Entry]\nType=Application\nName=" + applicationName_ +
                              "\nExec=" + exec + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    QSaveFile file(QString::fromStdString(entryPath_->string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(entry.data(), static_cast<qint64>(entry.size())) < 0 ||
        !file.commit()) {
        throw platform::SystemError(EIO, "write autostart entry");
    }
}

}  // namespace tandrel
