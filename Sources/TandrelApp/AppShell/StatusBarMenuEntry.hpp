#pragma once

#include <string>
#include <vector>

namespace tandrel {

// The handlers of the tray menu's items; the application controller carries them out.
enum class StatusBarAction {
    none,
    openHistoryWindow,
    toggleMeetingRecording,
    toggleMeetingRecordingPause,
    discardMeetingWithConfirmation,
    copyRecentDictation,
    openSettingsTab,
    checkForUpdates,
    quitApp,
};

// One item of the tray menu as built from the state; a separator has no title.
struct StatusBarMenuEntry {
    std::string title;
    StatusBarAction action = StatusBarAction::none;
    bool enabled = true;
    bool isSeparator = false;
    // The text an item carries to its handler (the full text of a recent dictation).
    std::string payload;
    std::vector<StatusBarMenuEntry> submenu;

    static StatusBarMenuEntry separator() { return {{}, StatusBarAction::none, true, true, {}, {}}; }
    bool operator==(const StatusBarMenuEntry&) const = default;
};

}  // namespace tandrel
