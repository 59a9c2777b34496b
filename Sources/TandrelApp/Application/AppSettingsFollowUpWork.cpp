#include "TandrelApp/Application/AppSettingsFollowUpWork.hpp"

#include "TandrelApp/AppShell/HotkeyMonitor.hpp"

namespace tandrel {

void AppSettingsFollowUpWork::configureTriggerThresholds(const AppConfig& config)
{
    if (HotkeyMonitor* monitor = dictationMonitor_()) {
        monitor->configureTriggerThreshold(static_cast<int>(config.hotkeyTriggerThresholdMS));
    }
}

void AppSettingsFollowUpWork::applySavedConfig(const AppConfig& config)
{
    if (HotkeyMonitor* monitor = dictationMonitor_()) {
        monitor->doubleTapEnabled = config.enableDoubleTapDictation;
    }
}

}  // namespace tandrel
