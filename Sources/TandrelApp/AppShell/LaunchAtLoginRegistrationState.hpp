#pragma once

#include <cstdint>

namespace tandrel {

// The login-item registration as the application sees it.
enum class LaunchAtLoginRegistrationState { disabled, enabled, requiresApproval };

// A registration counts as on for the configuration when it is enabled or awaits approval.
constexpr bool isOn(LaunchAtLoginRegistrationState state)
{
    return state != LaunchAtLoginRegistrationState::disabled;
}

// Every change and refresh increments it; a refresh result is applied only while the counter
// still holds the value the refresh started with. Touched on the main thread only.
struct LaunchAtLoginRefreshGeneration {
    std::uint64_t value = 0;
};

}  // namespace tandrel
