#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// An alert of the recording coordinator as the application shows it: window-modal on one of its
// windows, with its buttons in order (the first is the default).
struct MeetingRecordingAlert {
    enum class Style { informational, warning };

    Style style = Style::warning;
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
    bool firstButtonDestructive = false;
    // The discard's "Will delete:" choice: "Recording audio" (always on) and "Manual notes" (off
    // at first); the first button's title follows the notes box (meetingDiscardButtonTitle).
    bool offersManualNotesChoice = false;
};

struct MeetingRecordingAlertResponse {
    // The chosen button's index; none when the alert ended another way.
    std::optional<std::size_t> button;
    bool manualNotesChecked = false;
};

// Which window carries an alert.
enum class MeetingRecordingAlertAnchor {
    // A window already on screen.
    visibleWindow,
    // The alert window, the main window shown first when none is on screen.
    showingMainWindowIfNeeded,
};

// The discard button of the confirmation that offers the notes choice: deleting the notes too
// discards the whole meeting, keeping them discards only the recording.
inline std::string meetingDiscardButtonTitle(bool deletesManualNotes) {
    return deletesManualNotes ? "Discard" : "Discard Recording";
}

}  // namespace tandrel
