#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tandrel {

// The seam to whatever updates the installed application. A backend that can check does so when
// asked and reports through the update delegate; one that cannot says why, and the menu item and
// the update status show that instead of a check.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;
    // Why this build cannot check for updates itself; none when checkForUpdates() works.
    virtual std::optional<std::string> checksUnavailableReason() const = 0;
    virtual void checkForUpdates() = 0;
};

// Linux: the distribution's package manager installs and updates the application, so there is
// nothing to check here and nothing is pretended.
class PackageManagerSoftwareUpdater final : public SoftwareUpdater {
public:
    static constexpr const char* reason = "Updates come from your package manager";
    std::optional<std::string> checksUnavailableReason() const override { return std::string(reason); }
    void checkForUpdates() override {}
};

}  // namespace tandrel
