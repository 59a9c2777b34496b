#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"

#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "Platform/SystemError.hpp"

namespace tandrel {
namespace {

// The Exec value: the path quoted as desktop entries require, with ", `, $ and \ escaped.
std::string quotedExecPath(const std::filesystem::path& executable)
{
    std::string quoted = "\"";
    for (char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";  // the quoting backslash, itself escaped for the string value
        } else if (c == '\\') {
            quoted += "\\\\\\";
        }
        quoted += c;
    }
    return quoted + "\"";
}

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

XDGAutostartLaunchAtLoginManager::XDGAutostartLaunchAtLoginManager(std::filesystem::path autostartDirectory,
                                                                   std::string applicationID,
                                                                   std::string applicationName,
                                                                   std::filesystem::path executable)
    : directory_(std::move(autostartDirectory)),
      entryPath_(directory_ / (applicationID + ".desktop")),
      applicationName_(std::move(applicationName)),
      executable_(std::move(executable))
{
}

std::filesystem::path XDGAutostartLaunchAtLoginManager::defaultAutostartDirectory()
{
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome != nullptr && configHome[0] == '/') {
        return std::filesystem::path(configHome) / "autostart";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".config" / "autostart";
}

LaunchAtLoginRegistrationState XDGAutostartLaunchAtLoginManager::registrationState() const
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(entryPath_, error) || saysHidden(entryPath_)) {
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
        if (!std::filesystem::remove(entryPath_, error) && error) {
            throw SystemError(error.value(), "remove autostart entry");
        }
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) {
        throw SystemError(error.value(), "create autostart directory");
    }
    const std::string entry = "[Desktop Entry]\nType=Application\nName=" + applicationName_ +
                              "\nExec=" + quotedExecPath(executable_) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    QSaveFile file(QString::fromStdString(entryPath_.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(entry.data(), static_cast<qint64>(entry.size())) < 0 ||
        !file.commit()) {
        throw SystemError(EIO, "write autostart entry");
    }
}

}  // namespace tandrel
