#pragma once

#include <QRect>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "Platform/X11/XWindowReader.hpp"
#include "TandrelApp/MeetingDetection/MeetingNotificationController.hpp"
#include "TandrelApp/MeetingDetection/DesktopApplicationStore.hpp"

namespace tandrel {

// Finds the screen that shows a meeting's window, so that the prompt appears where the meeting
// is: the candidate's source process (else the running instances of its source application,
// active ones first) gives a window (its active window, else its largest one), and the window
// gives the screen that holds its centre, else the one it overlaps most, else the primary one.
// Keeps nothing between calls. Main thread only.
class MeetingSourceWindowLocator {
public:
    struct Desktop {
        std::optional<std::uint32_t> activeWindow;
        std::vector<platform::XWindowInfo> windows;
        std::vector<RunningAppSnapshot> runningApps;
    };
    using DesktopSource = std::function<Desktop()>;
    using ScreensSource = std::function<std::vector<NotificationScreen>()>;

    // The X display's windows and applications.
    static DesktopSource x11Desktop();

    MeetingSourceWindowLocator(DesktopSource desktop, ScreensSource screens)
        : desktop_(std::move(desktop)), screens_(std::move(screens)) {}

    // An index into the screens; none when the candidate names no process or application, or
    // they have no usable window.
    std::optional<std::size_t> screen(const MeetingCandidate& candidate) const;

    static std::optional<std::size_t> screenContaining(const QRect& window, const std::vector<NotificationScreen>& screens);

private:
    DesktopSource desktop_;
    ScreensSource screens_;
};

}  // namespace tandrel
