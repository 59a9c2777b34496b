#pragma once

#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "MeetingPolicyKit/Detection/DetectionDate.hpp"
#include "TandrelApp/MeetingDetection/MeetingPlatform.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

// One screen as the notice places itself: its whole frame and the part free of panels and docks,
// both in desktop coordinates (origin top-left, y growing downwards).
struct NotificationScreen {
    QRect frame;
    QRect visibleFrame;
};

// What the panel shows.
struct MeetingNotificationContent {
    QString title;
    QString subtitle;
    QString actionLabel;  // the single pill's title; "Join & Record" in split mode
    bool splitMode = false;
    std::optional<MeetingPlatform> platform;
    QIcon icon;             // null when the platform has none
    int pillWidth = 0;      // the main pill's width in points
};

// Where the notice is drawn: a window on screen in the application, a recorder in tests.
class MeetingNotificationController;

class MeetingNotificationView {
public:
    virtual ~MeetingNotificationView() = default;
    // The controller that hovering and clicks go to; told once, when the controller is made.
    virtual void attach(MeetingNotificationController& controller) { static_cast<void>(controller); }
    // In list order; the first is the primary screen.
    virtual std::vector<NotificationScreen> screens() const = 0;
    // The screen with keyboard focus, or none.
    virtual std::optional<std::size_t> mainScreen() const = 0;
    virtual std::optional<QPoint> pointer() const = 0;
    virtual void present(const MeetingNotificationContent& content, QRect frame) = 0;
    // Fades the panel out over 0.2 s, then calls `done` (on the main thread).
    virtual void fadeOut(std::function<void()> done) = 0;
    virtual void setDismissButtonVisible(bool visible) = 0;
    // The countdown bar: the share of the countdown left and whether it runs.
    virtual void setCountdown(double remainingShare, double secondsToZero, bool running) = 0;
    virtual void remove() = 0;
    // The width of a pill title in the pill's font, whole points rounded up.
    virtual int textWidth(const QString& text) const = 0;
    virtual QIcon icon(MeetingPlatform platform) const = 0;
};

// The one floating notice in the top-right corner of a screen: the "Meeting detected" prompt,
// the calendar notices and "Transcription complete". At most one is shown; a new one silently
// replaces the old. It carries a title, a subtitle, one action pill (or the split pill
// "Join & Record" with "Join Only" and "Record Only"), a countdown bar and a "×" shown while the
// pointer is over it; it dismisses itself when the countdown runs out, and hovering pauses the
// countdown. Main thread only.
class MeetingNotificationController {
public:
    static constexpr int panelWidth = 372;
    static constexpr int panelHeight = 76;
    static constexpr int margin = 16;

    struct Request {
        std::optional<std::string> promptID;
        std::string title;
        std::string subtitle;
        std::string actionLabel;
        std::optional<std::string> meetingURL;
        std::optional<std::size_t> preferredScreen;  // an index into the view's screens
        std::optional<MeetingPlatform> platform;
        std::optional<double> dismissAfter;  // seconds; 15 when absent
        // No countdown at all: the notice stays until a button or a later notice removes it.
        bool staysUntilActedOn = false;
        std::function<void()> onStartRecording;
        std::function<void()> onJoinAndRecord;
        std::function<void()> onJoinOnly;
        std::function<void()> onDismiss;
        std::function<void()> onAutoDismiss;
        std::function<void()> onClose;
        // A later show took the panel while this notice was on it; `onClose` does not run then.
        std::function<void()> onReplaced;
    };
    enum class Action { startRecording, joinAndRecord, joinOnly, dismiss };

    MeetingNotificationController(std::unique_ptr<MeetingNotificationView> view, Executor& main, Clock& clock,
                                  Log log = Log::meetingNotification());
    ~MeetingNotificationController();

    // False (and nothing shown) when no screen frame can be found.
    bool show(Request request);
    void close();

    bool isVisible() const { return isVisible_; }
    const std::optional<std::string>& currentPromptID() const { return currentPromptID_; }
    const std::optional<DetectionDate>& shownAt() const { return shownAt_; }
    bool isDismissPaused() const { return isDismissPaused_; }
    // The time left: the whole duration when shown, the rest while paused, 0 when hidden.
    double remainingDismissDuration() const;
    MeetingNotificationView& view() { return *view_; }

    // From the view: the pointer entered or left the card or the "×"; a button was clicked.
    void pointerEntered();
    void pointerExited();
    void click(Action action);

    // The top-right rectangle of `width` × `height` inset by `margin` on the first usable candidate
    // screen (preferred, main, under the pointer, then all), checked to lie inside some visible
    // frame; else unchecked on the main or first screen; none without screens.
    static std::optional<QRect> verifiedNotificationFrame(const std::vector<NotificationScreen>& screens,
                                                          std::optional<std::size_t> preferred,
                                                          std::optional<std::size_t> main, std::optional<QPoint> pointer,
                                                          int width, int height, int margin);
    // (33 with an icon, else 12) + the title's width + 12.
    static int pillWidth(int titleWidth, bool hasIcon) { return (hasIcon ? 33 : 12) + titleWidth + 12; }

private:
    void scheduleDismissTimer(double seconds);
    void cancelDismissTimer();
    void pauseDismissCountdown();
    void autoDismissNow();

    std::unique_ptr<MeetingNotificationView> view_;
    Executor& main_;
    Clock& clock_;
    Log log_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool hasPanel_ = false;
    std::optional<Clock::TimerId> dismissTimer_;
    std::uint64_t timerGeneration_ = 0;
    std::optional<Clock::MonotonicTime> dismissDeadline_;
    double countdownDuration_ = 0;
    double remainingDismissDuration_ = 0;
    bool isDismissPaused_ = false;
    bool staysUntilActedOn_ = false;
    std::function<void()> onStartRecording_;
    std::function<void()> onJoinAndRecord_;
    std::function<void()> onJoinOnly_;
    std::function<void()> onDismiss_;
    std::function<void()> onAutoDismiss_;
    std::function<void()> onClose_;
    std::function<void()> onReplaced_;
    bool isVisible_ = false;
    std::optional<std::string> currentPromptID_;
    std::optional<DetectionDate> shownAt_;
};

}  // namespace tandrel
