#pragma once

#include <QMenu>
#include <QSystemTrayIcon>

#include <functional>
#include <optional>
#include <string>

#include "TandrelApp/AppShell/StatusBarMenuBuilder.hpp"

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

    QMenu& menu() { return menu_; }
    QSystemTrayIcon& trayIcon() { return tray_; }
    const std::string& title() const { return title_; }

    // The tray icon, drawn rather than loaded so that it exists wherever the executable runs.
    static QIcon logoMark();

private:
    void addEntries(QMenu& menu, const std::vector<StatusBarMenuEntry>& entries);

    std::string displayName_;
    Inputs inputs_;
    Perform perform_;
    QMenu menu_;
    QSystemTrayIcon tray_;
    std::optional<std::string> countdownOverride_;
    std::optional<std::string> meetingProcessingStage_;
    std::string title_;
};

}  // namespace tandrel
