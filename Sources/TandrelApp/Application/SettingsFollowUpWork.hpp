#pragma once

#include <string>

#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"

namespace tandrel {

// What a saved setting change asks of the running services. Each service implements its share as
// it lands; until then the controller's default does nothing. Main thread only.
class SettingsFollowUpWork {
public:
    virtual ~SettingsFollowUpWork() = default;

    // A hold threshold changed: the dictation, computer-use and meeting monitors take the three values.
    virtual void configureTriggerThresholds(const AppConfig& config) = 0;
    // Every other service follows the saved record: double tap, dictation input route, dashboard,
    // indicator, calendar monitor, meeting detection and the recorder warm-up, in that order.
    virtual void applySavedConfig(const AppConfig& config) = 0;
    virtual void syncLocalAPIServer() = 0;
    // Whether the local API's request handlers are installed, and stopping it (waits until stopped).
    virtual bool localAPIControlHandlerInstalled() const = 0;
    virtual void stopLocalAPIServerSynchronously() = 0;

    // The shortcut monitors of the dictation, computer-use and meeting recording coordinators.
    virtual void applyDictationHotkey(const HotkeyConfig& hotkey) = 0;
    virtual void applyMeetingRecordingHotkey(const HotkeyConfig& hotkey) = 0;
    virtual void stopMeetingRecordingHotkeyMonitor() = 0;
    virtual void startMeetingRecordingHotkeyMonitorIfNeeded() = 0;
    virtual void stopComputerUseHotkeyMonitor() = 0;
    // Re-reads the configuration: listens only while the switch is on, consent holds and nothing collides.
    virtual void configureComputerUseHotkeyMonitor() = 0;
    // Whether the stored consent lets computer use share its data.
    virtual bool computerUseAuthorized(const AppConfig& config) const = 0;

    // The recorder indicator under these settings: shown in the state it is in while
    // "show_floating_indicator" is on, else closed unless it shows a dictation or a loading state.
    virtual void refreshIndicatorVisibility(const AppConfig& config) = 0;
    // The application's icon in its windows and tray, by icon id.
    virtual void applyAppIcon(const std::string& iconID) = 0;
    // The calendar service reads the upcoming events again (later, on the main thread).
    virtual void refreshUpcomingCalendarEvents() = 0;
    // The running countdown, if any, takes the clip these settings name.
    virtual void updateLanternClockAudioClip(const AppConfig& config) = 0;
};

// The default until the services exist: nothing runs, and computer use has the consent the
// configuration holds.
class NoSettingsFollowUpWork : public SettingsFollowUpWork {
public:
    void configureTriggerThresholds(const AppConfig&) override {}
    void applySavedConfig(const AppConfig&) override {}
    void syncLocalAPIServer() override {}
    bool localAPIControlHandlerInstalled() const override { return false; }
    void stopLocalAPIServerSynchronously() override {}
    void applyDictationHotkey(const HotkeyConfig&) override {}
    void applyMeetingRecordingHotkey(const HotkeyConfig&) override {}
    void stopMeetingRecordingHotkeyMonitor() override {}
    void startMeetingRecordingHotkeyMonitorIfNeeded() override {}
    void stopComputerUseHotkeyMonitor() override {}
    void configureComputerUseHotkeyMonitor() override {}
    bool computerUseAuthorized(const AppConfig& config) const override
    {
        return EgressConsentPolicy::computerUseAuthorized(config);
    }
    void refreshIndicatorVisibility(const AppConfig&) override {}
    void applyAppIcon(const std::string&) override {}
    void refreshUpcomingCalendarEvents() override {}
    void updateLanternClockAudioClip(const AppConfig&) override {}
};

}  // namespace tandrel
