#pragma once

#include <exception>

#include "TandrelApp/AppShell/LaunchAtLoginManaging.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"

namespace tandrel {

// The outcome of one change: the configuration following the system's registration afterwards,
// the state read afterwards, and the system's error when the change failed.
struct LaunchAtLoginUpdateResult {
    AppConfig config;
    LaunchAtLoginRegistrationState registrationState = LaunchAtLoginRegistrationState::disabled;
    std::exception_ptr error;
};

// Changes the registration and reports what the system then holds; never throws and never
// writes the configuration itself.
class LaunchAtLoginCoordinator {
public:
    explicit LaunchAtLoginCoordinator(LaunchAtLoginManaging& manager) : manager_(manager) {}

    LaunchAtLoginUpdateResult setEnabled(bool enabled, AppConfig config) const;
    // What the system holds now, without changing it.
    LaunchAtLoginUpdateResult current(AppConfig config) const;
    LaunchAtLoginRegistrationState registrationState() const { return manager_.registrationState(); }

private:
    LaunchAtLoginManaging& manager_;
};

}  // namespace tandrel
