#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/SettingsPaneChoices.hpp"
#include "TandrelApp/Configuration/SummaryReasoningEffort.hpp"

namespace tandrel {

class AppController;
class SoundController;

// What the controls of the settings panes do: each is one write of the controller's settings
// write path that sets only its own keys, followed by the call the control makes afterwards,
// whether or not the write was saved. A label or id that names no choice writes nothing. The
// controls ignore whether the write was saved: the panes show the published settings again.
// The settings views bind their controls here. Main thread only.
class SettingsPaneChanges {
public:
    // `preview` plays the countdown clip previews of the settings; none when they have no player.
    explicit SettingsPaneChanges(AppController& controller, SoundController* preview = nullptr);

    // General pane.
    void setLaunchAtLogin(bool enabled);
    void setOpenDashboardOnLaunch(bool enabled);
    void setShowNextMeetingInMenuBar(bool enabled);

    // The "Recording Indicator" card; the first three refresh the indicator afterwards.
    void setShowFloatingIndicator(bool enabled);
    void selectRecorderStyle(const std::string& id);
    // The custom position's label writes nothing: the pill has its place once it is dragged.
    void selectIndicatorPosition(const std::string& title);
    void setShowEqualizer(bool enabled);

    // The "Appearance" section.
    void selectAppearancePreference(AppearancePreference preference);
    // The icon is applied afterwards, even when the write was not saved.
    void selectAppIcon(const std::string& id);
    void selectPillGlassStyle(const std::string& id);
    void selectAccentColor(const std::string& hex);
    void setSoundEnabled(bool enabled);

    // Shortcuts pane: a threshold field hands in whole milliseconds, kept within 50 to 2000.
    void setHoldThreshold(SettingsPaneChoices::ShortcutTarget target, std::int64_t milliseconds);
    void setHandsFreeMode(bool enabled);

    // Meetings pane: recording card and automatic notes (labels of their menus).
    void setAutoRecordMeetings(bool enabled);
    void selectAutoStopPatience(const std::string& label);
    void selectRecordingSavePolicy(const std::string& label);
    void selectAutomaticNotes(const std::string& label);

    // Meetings pane: the rows of the selected summary backend. Model menus hand in the picked
    // preset's id; addresses and keys are stored as typed, model ids trimmed.
    void selectChatGPTModel(const std::string& presetID);
    void selectChatGPTReasoningEffort(SummaryReasoningEffort effort);
    // Once, when editing of the key field ends; the key goes to the secure credential store.
    void setOpenAIAPIKey(const std::string& typed);
    void selectOpenAIModel(const std::string& presetID);
    void selectOpenAIReasoningEffort(SummaryReasoningEffort effort);
    void setOllamaURL(const std::string& typed);
    void setOllamaModel(const std::string& typed);
    void setLMStudioURL(const std::string& typed);
    void setLMStudioModel(const std::string& typed);
    void selectCustomLLMFormat(const std::string& label);
    void setCustomLLMURL(const std::string& typed);
    void setCustomLLMAPIKey(const std::string& typed);
    // The clean-up model: the picked entry's id of the menu, or the text of the field that
    // stands in for it while the summary backend offers no models.
    void selectMeetingCleanupModel(const std::string& entryID);
    void setMeetingCleanupModelText(const std::string& typed);
    void clearMeetingHookPath();
    // The file the user chose for the hook, stored as its normalised path.
    void chooseMeetingHookFile(const std::filesystem::path& file);

    // Dictation pane.
    void setPauseMediaDuringDictation(bool enabled);
    void setMuteSystemAudioDuringDictation(bool enabled);
    // Turning screen context on; the permission request that may precede it is the view's.
    void enableScreenContext();
    // Off, and the visual-context sharing consent withdrawn with it; when that is not saved,
    // the withdrawal is applied in memory and recorded in the fallback all the same.
    void disableScreenContextFailClosed();

    // Experimental meeting pane: the hook's switch and time-out (a stepper of 1 to 600 seconds).
    void setMeetingHookEnabled(bool enabled);
    void setMeetingHookTimeoutSeconds(std::int64_t seconds);

    // Speaker recognition: the switch, and the "Allow" button of the People empty state. The
    // views disable both while the controller may not change speaker identity.
    void setSpeakerIdentificationEnabled(bool enabled);
    void allowSpeakerRecognition();

    // Notifications pane.
    void setShowScheduledMeetingNotifications(bool enabled);
    void selectScheduledMeetingLeadTime(const std::string& label);
    void setShowMeetingDetectionNotification(bool enabled);
    void updateMutedMeetingDetectionApp(const std::string& bundleID, bool isMuted);

    // Calendar pane: a calendar's switch; the upcoming events are read again afterwards.
    void updateDisabledCalendar(const std::string& calendarID, bool isDisabled);

    // The countdown clip menu. A preset's label stops a preview and stores the preset; "Custom…"
    // writes nothing and answers true: the view then lets the user choose a file.
    bool selectLanternClockClip(const std::string& label);
    // Imports the chosen file into the support folder's "audio" folder and stores the copy's path
    // (never the chosen file's). A failed import is logged and changes nothing.
    void importCustomLanternClockClip(const std::filesystem::path& chosenFile);

    // Computer-use pane: the planner model menu (preset id) and the time-out stepper (1 to 600).
    void selectComputerUsePlannerModel(const std::string& presetID);
    void setComputerUseTimeoutSeconds(std::int64_t seconds);

private:
    bool write(const std::function<void(AppConfig&)>& change);

    AppController& controller_;
    SoundController* preview_;
};

}  // namespace tandrel
