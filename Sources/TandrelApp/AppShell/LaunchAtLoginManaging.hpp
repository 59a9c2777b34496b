#pragma once

#include "TandrelApp/AppShell/LaunchAtLoginRegistrationState.hpp"

namespace tandrel {

// The system's login-item registration, which is the authority over launching at login.
class LaunchAtLoginManaging {
public:
    virtual ~LaunchAtLoginManaging() = default;

    virtual LaunchAtLoginRegistrationState registrationState() const = 0;
    // Registers or unregisters; does nothing when already so. Throws the system's error.
    virtual void setEnabled(bool enabled) = 0;
};

}  // namespace tandrel
