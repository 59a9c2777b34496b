// The fail-closed step after a withdrawal of sharing could not be saved.
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

void AppController::applyFailClosedEgressMutation(EgressRevocationTarget target,
                                                  const std::function<void(AppConfig&)>& change)
{
    try {
        configStore_.persistEgressRevocationFallback(target);
    } catch (...) {
        settingsFollowUpWork_->showRecorderWarning("Sharing is off for now, but the revocation could not be saved", "!", 2.5);
        Log::configStore().publicError("egress_revocation_fallback_save_failed");
    }
    // Sharing stops now, whatever the file says; the fallback makes it hold after a restart.
    change(config_);
    appState_.setConfig(config_);
    Log::configStore().publicError("egress_revocation_applied_in_memory_after_save_failure");
}

}  // namespace tandrel
