#pragma once

#include <functional>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/LaunchAtLoginCoordinator.hpp"

namespace tandrel {

// The controller's launch-at-login operations: the user's switch and the start-up sync, which
// keep the configuration and the published state following what the system holds.
class LaunchAtLoginSettings {
public:
    struct Context {
        AppState& state;
        std::function<const AppConfig&()> currentConfig;
        // The controller's configuration update, with its side effects.
        std::function<void(const AppConfig&)> updateConfig;
    };

    LaunchAtLoginSettings(Context context, LaunchAtLoginCoordinator coordinator)
        : context_(std::move(context)), coordinator_(coordinator)
    {
    }

    // The user's switch; the setting falls back to off when registering failed.
    void setLaunchAtLogin(bool enabled);
    // Once at start-up: registers again when the setting says on and the system does not; otherwise
    // adopts what the system holds (an entry removed by hand turns the setting off).
    void syncLaunchAtLoginConfigWithSystem();
    // Applies a state found by a refresh.
    void applyLaunchAtLoginRegistrationState(LaunchAtLoginRegistrationState state);

private:
    void publish(const LaunchAtLoginUpdateResult& result);

    Context context_;
    LaunchAtLoginCoordinator coordinator_;
};

}  // namespace tandrel
