// The settings write path and the controller's shortcut changes.
#include <algorithm>
#include <array>

#include "TandrelApp/AppShell/Theme.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::array<std::int64_t, 3> holdThresholds(const AppConfig& config)
{
    return {config.hotkeyTriggerThresholdMS, config.computerUseHotkeyTriggerThresholdMS,
            config.meetingRecordingHotkeyTriggerThresholdMS};
}

void clampHoldThresholds(AppConfig& config)
{
    for (std::int64_t* value : {&config.hotkeyTriggerThresholdMS, &config.computerUseHotkeyTriggerThresholdMS,
                                &config.meetingRecordingHotkeyTriggerThresholdMS}) {
        *value = std::clamp(*value, AppConfig::minimumHotkeyThresholdMS, AppConfig::maximumHotkeyThresholdMS);
    }
}

ShortcutHotkeyUpdateResult collisionRefusal()
{
    return ShortcutHotkeyUpdateResult::conflict(std::string(ShortcutHotkeyPolicy::collisionMessage));
}

}  // namespace

void AppController::setSettingsFollowUpWork(SettingsFollowUpWork* work)
{
    settingsFollowUpWork_ = work != nullptr ? work : &defaultSettingsFollowUpWork_;
}

bool AppController::updateConfig(const std::function<void(AppConfig&)>& change)
{
    const auto previousThresholds = holdThresholds(config_);
    AppConfig updated = config_;
    change(updated);
    clampHoldThresholds(updated);
    const bool thresholdsChanged = holdThresholds(updated) != previousThresholds;

    try {
        configStore_.save(updated);
    } catch (...) {
        // Memory keeps the record the file holds; only the local API is stopped, and only while its
        // token is not known to be stored, so that it cannot serve with a token that was not saved.
        Log::configStore().publicError("config_change_not_published_after_save_failure");
        bool tokenAvailable = false;
        {
            std::lock_guard lock(configStore_.operationLock());
            const auto& availability = configStore_.credentialAvailabilityByAccount();
            const auto entry = availability.find(SecureCredentialAccount::localAPIToken);
            tokenAvailable = entry != availability.end() && entry->second == SecureCredentialAvailability::available;
        }
        if (!tokenAvailable && settingsFollowUpWork_->localAPIControlHandlerInstalled()) {
            settingsFollowUpWork_->stopLocalAPIServerSynchronously();
        }
        return false;
    }

    config_ = std::move(updated);
    Theme::apply(config_);
    backendSelection_->resolveSelections(config_);
    appState_.setConfig(config_);
    if (appState_.isTerminationAdmissionSealed()) {
        // While quitting, a saved change is published but starts no work.
        return true;
    }
    if (!hasStarted_) {
        if (appState_.databaseAvailability().isAvailable() && config_.localAPIEnabled) {
            settingsFollowUpWork_->syncLocalAPIServer();
        }
        return true;
    }
    if (statusBar_) {
        statusBar_->refresh();
    }
    // Reconfiguring a monitor ends a hold in progress, so only a real threshold change does it.
    if (thresholdsChanged) {
        settingsFollowUpWork_->configureTriggerThresholds(config_);
    }
    settingsFollowUpWork_->applySavedConfig(config_);
    if (calendar_) {
        calendar_->syncMonitor();
    }
    // May write again (a new bearer token); that nested write runs to its end here.
    settingsFollowUpWork_->syncLocalAPIServer();
    return true;
}

void AppController::refreshIndicatorVisibility() { settingsFollowUpWork_->refreshIndicatorVisibility(config_); }

ShortcutHotkeyUpdateResult AppController::updateDictationHotkey(const HotkeyConfig& hotkey)
{
    if ((config_.enableComputerUseHotkey && hotkey.isSameShortcut(config_.computerUseHotkey)) ||
        (config_.enableMeetingRecordingHotkey && hotkey.isSameShortcut(config_.meetingRecordingHotkey))) {
        Log::hotkeys().publicError("rejected_dictation_hotkey_because_it_matches_computer_use");
        return collisionRefusal();
    }
    updateConfig([&](AppConfig& config) { config.dictationHotkey = hotkey; });
    settingsFollowUpWork_->applyDictationHotkey(hotkey);
    configureDictationHotkey();
    settingsFollowUpWork_->configureComputerUseHotkeyMonitor();
    return ShortcutHotkeyUpdateResult::updated();
}

ShortcutHotkeyUpdateResult AppController::updateComputerUseHotkey(const HotkeyConfig& hotkey)
{
    if ((config_.enableComputerUseHotkey && hotkey.isSameShortcut(config_.dictationHotkey)) ||
        (config_.enableMeetingRecordingHotkey && hotkey.isSameShortcut(config_.meetingRecordingHotkey))) {
        Log::hotkeys().publicError("rejected_computer_use_hotkey_because_it_matches_dictation");
        return collisionRefusal();
    }
    updateConfig([&](AppConfig& config) { config.computerUseHotkey = hotkey; });
    settingsFollowUpWork_->configureComputerUseHotkeyMonitor();
    return ShortcutHotkeyUpdateResult::updated();
}

void AppController::syncMeetingRecordingHotkey()
{
    if (meetingRecording_ != nullptr) {
        meetingRecording_->startMeetingRecordingHotkeyMonitorIfNeeded();
    }
}

ShortcutHotkeyUpdateResult AppController::updateMeetingRecordingHotkey(const HotkeyConfig& hotkey)
{
    if (hotkey.isSameShortcut(config_.dictationHotkey) ||
        (config_.enableComputerUseHotkey && hotkey.isSameShortcut(config_.computerUseHotkey))) {
        Log::hotkeys().publicError("rejected_meeting_recording_hotkey_due_to_conflict");
        return collisionRefusal();
    }
    auto notice = ShortcutHotkeyPolicy::commonGlobalShortcutWarning(hotkey);
    updateConfig([&](AppConfig& config) { config.meetingRecordingHotkey = hotkey; });
    settingsFollowUpWork_->applyMeetingRecordingHotkey(hotkey);
    syncMeetingRecordingHotkey();
    return ShortcutHotkeyUpdateResult::updated(std::move(notice));
}

ShortcutHotkeyUpdateResult AppController::updateMeetingRecordingHotkeyEnabled(bool enabled)
{
    if (!enabled) {
        updateConfig([](AppConfig& config) { config.enableMeetingRecordingHotkey = false; });
        settingsFollowUpWork_->stopMeetingRecordingHotkeyMonitor();
        syncMeetingRecordingHotkey();
        return ShortcutHotkeyUpdateResult::updated();
    }
    const HotkeyConfig& stored = config_.meetingRecordingHotkey;
    if (stored.isSameShortcut(config_.dictationHotkey) ||
        (config_.enableComputerUseHotkey && stored.isSameShortcut(config_.computerUseHotkey))) {
        return collisionRefusal();
    }
    auto notice = ShortcutHotkeyPolicy::commonGlobalShortcutWarning(stored);
    updateConfig([](AppConfig& config) { config.enableMeetingRecordingHotkey = true; });
    settingsFollowUpWork_->startMeetingRecordingHotkeyMonitorIfNeeded();
    syncMeetingRecordingHotkey();
    return ShortcutHotkeyUpdateResult::updated(std::move(notice));
}

ShortcutHotkeyUpdateResult AppController::updateComputerUseHotkeyEnabled(bool enabled)
{
    if (!enabled) {
        // Off takes effect at once, before anything is written.
        settingsFollowUpWork_->stopComputerUseHotkeyMonitor();
        const auto switchOff = [](AppConfig& config) { config.enableComputerUseHotkey = false; };
        if (!updateConfig(switchOff)) {
            // The switch is off in memory all the same; the withdrawal survives in the fallback record.
            applyFailClosedEgressMutation(EgressRevocationTarget::computerUseHotkey, switchOff);
        }
        settingsFollowUpWork_->configureComputerUseHotkeyMonitor();
        return ShortcutHotkeyUpdateResult::updated();
    }
    if (!settingsFollowUpWork_->computerUseAuthorized(config_)) {
        settingsFollowUpWork_->configureComputerUseHotkeyMonitor();
        return ShortcutHotkeyUpdateResult::conflict(std::string(ShortcutHotkeyPolicy::computerUseConsentMissingMessage));
    }
    auto resolution = ShortcutHotkeyPolicy::resolvedComputerUseHotkeyWhenEnabling(
        config_.computerUseHotkey, config_.dictationHotkey, config_.meetingRecordingHotkey,
        config_.enableMeetingRecordingHotkey);
    if (resolution.result.kind == ShortcutHotkeyUpdateResult::Kind::conflict) {
        Log::hotkeys().publicError("rejected_computer_use_enable_because_fallback_conflicts_with");
        settingsFollowUpWork_->configureComputerUseHotkeyMonitor();
        return resolution.result;
    }
    const bool saved = updateConfig([&](AppConfig& config) {
        config.computerUseHotkey = resolution.hotkey;
        config.enableComputerUseHotkey = true;
    });
    settingsFollowUpWork_->configureComputerUseHotkeyMonitor();
    if (!saved) {
        return ShortcutHotkeyUpdateResult::conflict(std::string(ShortcutHotkeyPolicy::computerUseNotSavedMessage));
    }
    return resolution.result;
}

void AppController::resetShortcutDefaults()
{
    const AppConfig defaults;
    updateConfig([&](AppConfig& config) {
        config.dictationHotkey = defaults.dictationHotkey;
        config.computerUseHotkey = defaults.computerUseHotkey;
        config.enableComputerUseHotkey = false;
        config.meetingRecordingHotkey = defaults.meetingRecordingHotkey;
        config.enableMeetingRecordingHotkey = false;
        config.hotkeyTriggerThresholdMS = defaults.hotkeyTriggerThresholdMS;
        config.computerUseHotkeyTriggerThresholdMS = defaults.computerUseHotkeyTriggerThresholdMS;
        config.meetingRecordingHotkeyTriggerThresholdMS = defaults.meetingRecordingHotkeyTriggerThresholdMS;
    });
    settingsFollowUpWork_->applyDictationHotkey(defaults.dictationHotkey);
    settingsFollowUpWork_->configureComputerUseHotkeyMonitor();
    settingsFollowUpWork_->stopMeetingRecordingHotkeyMonitor();
}

}  // namespace tandrel
