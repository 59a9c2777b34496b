#pragma once

#include <functional>

#include "TandrelApp/Application/LocalAPIBridge.hpp"
#include "TandrelApp/Application/SettingsFollowUpWork.hpp"

namespace tandrel {

class HotkeyMonitor;

// The settings write path's follow-up work in the running app: the local API follows the saved
// record, and the dictation shortcut takes its hold threshold and hands-free double tap. The
// shares of services that do not exist yet do nothing. Main thread only.
class AppSettingsFollowUpWork final : public NoSettingsFollowUpWork {
public:
    // `dictationMonitor` gives none before dictation has started.
    AppSettingsFollowUpWork(std::function<LocalAPIBridge&()> bridge, std::function<HotkeyMonitor*()> dictationMonitor)
        : bridge_(std::move(bridge)), dictationMonitor_(std::move(dictationMonitor))
    {
    }

    void configureTriggerThresholds(const AppConfig& config) override;
    void applySavedConfig(const AppConfig& config) override;
    void syncLocalAPIServer() override { bridge_().syncLocalAPIServer(); }
    bool localAPIControlHandlerInstalled() const override { return bridge_().localAPIControlHandlerInstalled(); }
    void stopLocalAPIServerSynchronously() override { bridge_().stopLocalAPIServerSynchronously(); }

private:
    std::function<LocalAPIBridge&()> bridge_;
    std::function<HotkeyMonitor*()> dictationMonitor_;
};

}  // namespace tandrel
