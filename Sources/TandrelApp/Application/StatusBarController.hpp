#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

#include "TandrelApp/AppShell/StatusBarMenuBuilder.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// The tray item and its menu, the application's permanent face. The menu is rebuilt from the
// inputs each time it opens; the title (the next meeting, or a countdown) goes to the tooltip
// beside the display name, since tray items show no text.
class StatusBarController {
public:
    using Inputs = std::function<StatusBarMenuInputs()>;
    using Perform = std::function<void(StatusBarAction, const std::string& payload)>;

    StatusBarController(std::string displayName, Inputs inputs, Perform perform);

    void refresh();
    void rebuildMenu();
    void updateMenuBarTitle();
    void setCountdownOverride(std::optional<std::string> text);
    // The stage word of a meeting processing in the background ("Transcribing"); none: nothing
    // processes. Shown in the tooltip when no countdown runs.
    void setMeetingProcessingStage(std::optional<std::string> word);
    const std::optional<std::string>& meetingProcessingStage() const { return meetingProcessingStage_; }

    // A meeting whose audio is being captured: the tray shows the recording mark, and the tooltip
    // what is recorded and for how long (refreshed each second while it records).
    struct MeetingCapture {
        std::string title;
        Date startedAt;
        bool paused = false;
        bool operator==(const MeetingCapture&) const = default;
    };
    void setMeetingCapture(std::optional<MeetingCapture> capture);
    // Dictation holds the microphone: the tray shows the recording mark.
    void setDictationListening(bool listening);

    QMenu& menu() { return menu_; }
    QSystemTrayIcon& trayIcon() { return tray_; }
    const std::string& title() const { return title_; }

    // The tray icon, drawn rather than loaded so that it exists wherever the executable runs.
    static QIcon logoMark();
    // The logo with a red dot while audio is captured; with two bars in place of the dot while a
    // meeting is paused.
    static QIcon recordingMark(bool paused);

private:
    void addEntries(QMenu& menu, const std::vector<StatusBarMenuEntry>& entries);
    void updateIcon();
    std::string meetingCaptureText() const;

    std::string displayName_;
    Inputs inputs_;
    Perform perform_;
    QMenu menu_;
    QSystemTrayIcon tray_;
    std::optional<std::string> countdownOverride_;
    std::optional<std::string> meetingProcessingStage_;
    std::optional<MeetingCapture> meetingCapture_;
    bool dictationListening_ = false;
    enum class Mark { logo, recording, paused } shownMark_ = Mark::logo;
    QTimer elapsedRefresh_;
    std::string title_;
};

}  // namespace tandrel
