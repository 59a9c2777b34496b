#include "TandrelApp/AppShell/LaunchAtLoginCoordinator.hpp"

namespace tandrel {

LaunchAtLoginUpdateResult LaunchAtLoginCoordinator::setEnabled(bool enabled, AppConfig config) const
{
    std::exception_ptr error;
    try {
        manager_.setEnabled(enabled);
    } catch (...) {
        error = std::current_exception();
    }
    LaunchAtLoginUpdateResult result = current(std::move(config));
    result.error = error;
    return result;
}

LaunchAtLoginUpdateResult LaunchAtLoginCoordinator::current(AppConfig config) const
{
    const LaunchAtLoginRegistrationState state = manager_.registrationState();
    config.launchAtLogin = isOn(state);
    return {std::move(config), state, nullptr};
}

}  // namespace tandrel
