#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "Concurrency/Task.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/EgressRevocationTarget.hpp"
#include "TandrelApp/Configuration/ShortcutHotkeyPolicy.hpp"
#include "TandrelApp/Privacy/EgressConsentDisclosure.hpp"

namespace tandrel {

// What the consent operations need of the controller. Main thread only.
class EgressConsentEnvironment {
public:
    virtual ~EgressConsentEnvironment() = default;

    virtual const AppConfig& config() const = 0;
    // The controller's write path; false when nothing was saved (and nothing changed).
    virtual bool updateConfig(const std::function<void(AppConfig&)>& change) = 0;
    // Throws when the fallback record cannot be written.
    virtual void persistEgressRevocationFallback(EgressRevocationTarget target) = 0;
    // Applies `change` to the configuration in memory only and publishes it to the state.
    virtual void applyConfigInMemory(const std::function<void(AppConfig&)>& change) = 0;
    virtual void showRecorderWarning(const std::string& message, const std::string& icon, std::chrono::milliseconds duration) = 0;
    // The user's answer: true for the allow button, false for cancel or when no window can ask.
    virtual Task<bool> confirm(EgressConsentDisclosure disclosure) = 0;
    virtual void cancelRunningComputerUseCommand() = 0;
    virtual void configureComputerUseHotkeyMonitor() = 0;
    virtual ShortcutHotkeyUpdateResult updateComputerUseHotkeyEnabled(bool enabled) = 0;
};

}  // namespace tandrel
