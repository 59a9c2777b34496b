#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tandrel {

// One notice on the application's floating notice panel, as the calendar raises it.
struct MeetingNotice {
    std::string title;
    std::string subtitle{};
    std::string actionLabel{};
    std::optional<std::string> meetingURL{};
    // Closes by itself after this many seconds; none: stays until acted on.
    std::optional<double> dismissAfterSeconds{};
    // With `onJoinAndRecord` the main control is "Join & Record" with "Join Only" and "Record
    // Only" (`onStartRecording`); otherwise one button labelled `actionLabel`.
    std::function<void()> onStartRecording{};
    std::function<void()> onJoinAndRecord{};
    std::function<void()> onJoinOnly{};
    std::function<void()> onDismiss{};
    // The panel closed (a button, "Dismiss" or the time-out); runs before a button's handler.
    std::function<void()> onClose{};
    // A later notice took the panel; `onClose` does not run then.
    std::function<void()> onReplaced{};
};

// What the calendar needs of the floating notice panel. Main thread only.
class MeetingNoticePanel {
public:
    virtual ~MeetingNoticePanel() = default;
    // False when the notice could not be shown (no screen to show it on); no handler runs then.
    virtual bool show(MeetingNotice notice) = 0;
};

// A notice through the desktop's notification server, beside the panel. Main thread only.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(const std::string& summary, const std::string& body) = 0;
};

}  // namespace tandrel
