#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "TandrelApp/AppShell/LaunchAtLoginManaging.hpp"

namespace tandrel {

// Launch at login through an XDG autostart entry: "<autostart>/<applicationID>.desktop".
// The entry is registered while the file exists and does not say Hidden=true, so deleting it by
// hand turns launching at login off. Registration never needs approval on this platform.
class XDGAutostartLaunchAtLoginManager final : public LaunchAtLoginManaging {
public:
    // `autostartDirectory` is usually defaultAutostartDirectory(); without one nothing is registered
    // and enabling fails with a message. `executable` is what the entry starts.
    XDGAutostartLaunchAtLoginManager(std::optional<std::filesystem::path> autostartDirectory, std::string applicationID,
                                     std::string applicationName, std::filesystem::path executable);

    // $XDG_CONFIG_HOME/autostart, else ~/.config/autostart; none without a home (platform::xdgFolder).
    static std::optional<std::filesystem::path> defaultAutostartDirectory();

    LaunchAtLoginRegistrationState registrationState() const override;
    void setEnabled(bool enabled) override;

    const std::optional<std::filesystem::path>& entryPath() const { return entryPath_; }

private:
    std::optional<std::filesystem::path> directory_;
    std::optional<std::filesystem::path> entryPath_;
    std::string applicationName_;
    std::filesystem::path executable_;
};

}  // namespace tandrel
