#include "TandrelApp/AppShell/LaunchAtLoginSettings.hpp"

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

void LaunchAtLoginSettings::publish(const LaunchAtLoginUpdateResult& result)
{
    context_.state.setLaunchAtLoginRegistrationState(result.registrationState);
}

void LaunchAtLoginSettings::setLaunchAtLogin(bool enabled)
{
    ++context_.state.launchAtLoginRefreshGeneration().value;
    const LaunchAtLoginUpdateResult result = coordinator_.setEnabled(enabled, context_.currentConfig());
    if (result.error) {
        Log::launchAtLogin().publicError("failed_to_set_enabled");
    }
    publish(result);
    AppConfig config = context_.currentConfig();
    config.launchAtLogin = result.config.launchAtLogin;
    context_.updateConfig(config);
}

void LaunchAtLoginSettings::syncLaunchAtLoginConfigWithSystem()
{
    ++context_.state.launchAtLoginRefreshGeneration().value;
    const AppConfig& config = context_.currentConfig();
    LaunchAtLoginUpdateResult result;
    if (config.launchAtLogin && !isOn(coordinator_.registrationState())) {
        result = coordinator_.setEnabled(true, config);
        if (result.error) {
            Log::launchAtLogin().publicError("failed_to_apply_saved_launch_at_login_setting");
        }
    } else {
        result = coordinator_.current(config);
    }
    publish(result);
    if (result.config.launchAtLogin != context_.currentConfig().launchAtLogin) {
        AppConfig updated = context_.currentConfig();
        updated.launchAtLogin = result.config.launchAtLogin;
        context_.updateConfig(updated);
    }
}

void LaunchAtLoginSettings::applyLaunchAtLoginRegistrationState(LaunchAtLoginRegistrationState state)
{
    context_.state.setLaunchAtLoginRegistrationState(state);
    if (isOn(state) != context_.currentConfig().launchAtLogin) {
        AppConfig updated = context_.currentConfig();
        updated.launchAtLogin = isOn(state);
        context_.updateConfig(updated);
    }
}

}  // namespace tandrel
