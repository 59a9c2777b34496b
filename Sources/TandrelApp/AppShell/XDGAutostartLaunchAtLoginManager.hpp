#pragma once

#include <filesystem>
#include <string>

#include "TandrelApp/AppShell/LaunchAtLoginManaging.hpp"

namespace tandrel {

// Launch at login through an XDG autostart entry: "<autostart>/<applicationID>.desktop".
// The entry is registered while the file exists and does not say Hidden=true, so deleting it by
// hand turns launching at login off. Registration never needs approval on this platform.
class XDGAutostartLaunchAtLoginManager final : public LaunchAtLoginManaging {
public:
    // `autostartDirectory` is usually defaultAutostartDirectory(); `executable` is what the entry starts.
    XDGAutostartLaunchAtLoginManager(std::filesystem::path autostartDirectory, std::string applicationID,
                                     std::string applicationName, std::filesystem::path executable);

    // $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
    static std::filesystem::path defaultAutostartDirectory();

    LaunchAtLoginRegistrationState registrationState() const override;
    void setEnabled(bool enabled) override;

    const std::filesystem::path& entryPath() const { return entryPath_; }

private:
    std::filesystem::path directory_;
    std::filesystem::path entryPath_;
    std::string applicationName_;
    std::filesystem::path executable_;
};

}  // namespace tandrel
