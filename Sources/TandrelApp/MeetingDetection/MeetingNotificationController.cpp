#include "TandrelApp/MeetingDetection/MeetingNotificationController.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tandrel {

namespace {

constexpr double defaultCountdown = 15;
constexpr double leastRemainingAfterPause = 0.1;

QRect topRight(const QRect& visible, int width, int height, int margin) {
    const int right = visible.x() + visible.width();
    const int bottom = visible.y() + visible.height();
    const int x = std::min(right - width, std::max(right - width - margin, visible.x() + margin));
    const int y = std::max(visible.y(), std::min(visible.y() + margin, bottom - height - margin));
    return {x, y, width, height};
}

}  // namespace

MeetingNotificationController::MeetingNotificationController(std::unique_ptr<MeetingNotificationView> view,
                                                             Executor& main, Clock& clock, Log log)
    : view_(std::move(view)), main_(main), clock_(clock), log_(std::move(log)) {
    view_->attach(*this);
}

MeetingNotificationController::~MeetingNotificationController() {
    onClose_ = nullptr;
    cancelDismissTimer();
}

std::optional<QRect> MeetingNotificationController::verifiedNotificationFrame(
    const std::vector<NotificationScreen>& screens, std::optional<std::size_t> preferred, std::optional<std::size_t> main,
    std::optional<QPoint> pointer, int width, int height, int margin) {
    if (screens.empty()) {
        return std::nullopt;
    }
    std::vector<std::size_t> candidates;
    const auto add = [&](std::optional<std::size_t> index) {
        if (index && *index < screens.size() && std::ranges::find(candidates, *index) == candidates.end()) {
            candidates.push_back(*index);
        }
    };
    add(preferred);
    add(main);
    if (pointer) {
        for (std::size_t i = 0; i < screens.size(); ++i) {
            if (screens[i].frame.contains(*pointer)) {
                add(i);
                break;
            }
        }
    }
    for (std::size_t i = 0; i < screens.size(); ++i) {
        add(i);
    }
    for (const std::size_t index : candidates) {
        const QRect frame = topRight(screens[index].visibleFrame, width, height, margin);
        if (std::ranges::any_of(screens, [&](const NotificationScreen& s) { return s.visibleFrame.contains(frame); })) {
            return frame;
        }
    }
    const std::size_t fallback = main && *main < screens.size() ? *main : 0;
    return topRight(screens[fallback].visibleFrame, width, height, margin);
}

bool MeetingNotificationController::show(Request request) {
    TANDREL_CHECK_ON_EXECUTOR(main_);
    // The panel's owner of the moment learns that its notice is gone although it never closed.
    const auto replaced = isVisible_ ? std::exchange(onReplaced_, nullptr) : nullptr;
    onClose_ = nullptr;
    close();
    if (replaced) {
        replaced();
    }
    onStartRecording_ = std::move(request.onStartRecording);
    onJoinAndRecord_ = std::move(request.onJoinAndRecord);
    onJoinOnly_ = std::move(request.onJoinOnly);
    onDismiss_ = std::move(request.onDismiss);
    onAutoDismiss_ = std::move(request.onAutoDismiss);
    const double duration = request.dismissAfter.value_or(defaultCountdown);
    const bool split = request.meetingURL.has_value() && onJoinAndRecord_ != nullptr;
    std::optional<MeetingPlatform> platform = request.platform;
    if (!platform && request.meetingURL) {
        platform = detectMeetingPlatform(*request.meetingURL);
    }
    const auto frame = verifiedNotificationFrame(view_->screens(), request.preferredScreen, view_->mainScreen(),
                                                 view_->pointer(), panelWidth, panelHeight, margin);
    if (!frame) {
        log_.publicError("notification_frame_unavailable");
        return false;
    }
    onClose_ = std::move(request.onClose);
    onReplaced_ = std::move(request.onReplaced);

    MeetingNotificationContent content;
    content.title = QString::fromStdString(request.title);
    content.subtitle = QString::fromStdString(request.subtitle);
    content.splitMode = split;
    content.actionLabel = split ? QStringLiteral("Join & Record") : QString::fromStdString(request.actionLabel);
    content.platform = platform;
    if (platform) {
        content.icon = view_->icon(*platform);
    }
    content.pillWidth = pillWidth(view_->textWidth(content.actionLabel), !content.icon.isNull());
    view_->present(content, *frame);
    hasPanel_ = true;
    isVisible_ = true;
    currentPromptID_ = request.promptID;
    shownAt_ = clock_.wallNow();
    log_.publicNotice("notification_panel_shown",
                      {LogPublicField::flag("has_prompt", request.promptID.has_value()),
                       LogPublicField::count("panel_level", 1000), LogPublicField::count("width_points", frame->width()),
                       LogPublicField::count("height_points", frame->height())});
    countdownDuration_ = duration;
    remainingDismissDuration_ = duration;
    isDismissPaused_ = false;
    staysUntilActedOn_ = request.staysUntilActedOn;
    if (staysUntilActedOn_) {
        view_->setCountdown(1.0, 0, false);
        return true;
    }
    view_->setCountdown(1.0, duration, true);
    scheduleDismissTimer(duration);
    return true;
}

double MeetingNotificationController::remainingDismissDuration() const {
    TANDREL_CHECK_ON_EXECUTOR(main_);
    if (dismissDeadline_) {
        return std::max(0.0, std::chrono::duration<double>(*dismissDeadline_ - clock_.monotonicNow()).count());
    }
    return remainingDismissDuration_;
}

void MeetingNotificationController::scheduleDismissTimer(double seconds) {
    cancelDismissTimer();
    const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
    dismissDeadline_ = clock_.monotonicNow() + delay;
    const std::uint64_t generation = ++timerGeneration_;
    std::weak_ptr<int> alive = alive_;
    // Fires on the clock's thread: only hands the work to the main thread.
    dismissTimer_ = clock_.scheduleAfter(delay, [this, alive, generation, &main = main_] {
        main.post([this, alive, generation] {
            if (!alive.expired() && generation == timerGeneration_) {
                autoDismissNow();
            }
        });
    });
}

void MeetingNotificationController::cancelDismissTimer() {
    ++timerGeneration_;
    if (dismissTimer_) {
        clock_.cancelTimer(*dismissTimer_);
        dismissTimer_.reset();
    }
}

void MeetingNotificationController::pauseDismissCountdown() {
    if (!isVisible_ || isDismissPaused_ || staysUntilActedOn_) {
        return;
    }
    isDismissPaused_ = true;
    if (dismissDeadline_) {
        remainingDismissDuration_ = std::max(
            std::chrono::duration<double>(*dismissDeadline_ - clock_.monotonicNow()).count(), leastRemainingAfterPause);
    }
    cancelDismissTimer();
    dismissDeadline_.reset();
    view_->setCountdown(countdownDuration_ > 0 ? remainingDismissDuration_ / countdownDuration_ : 0,
                        remainingDismissDuration_, false);
}

void MeetingNotificationController::pointerEntered() {
    TANDREL_CHECK_ON_EXECUTOR(main_);
    pauseDismissCountdown();
    if (isVisible_) {
        view_->setDismissButtonVisible(true);
    }
}

void MeetingNotificationController::pointerExited() {
    TANDREL_CHECK_ON_EXECUTOR(main_);
    if (isVisible_ && isDismissPaused_) {
        isDismissPaused_ = false;
        scheduleDismissTimer(remainingDismissDuration_);
        view_->setCountdown(countdownDuration_ > 0 ? remainingDismissDuration_ / countdownDuration_ : 0,
                            remainingDismissDuration_, true);
    }
    if (isVisible_) {
        view_->setDismissButtonVisible(false);
    }
}

void MeetingNotificationController::autoDismissNow() {
    if (isDismissPaused_) {
        return;
    }
    std::weak_ptr<int> alive = alive_;
    const auto completion = [this, alive] {
        if (alive.expired()) {
            return;
        }
        if (isDismissPaused_) {
            close();  // the pointer came back during the fade: a plain close
        } else if (onAutoDismiss_) {
            auto autoDismiss = std::move(onAutoDismiss_);
            onClose_ = nullptr;
            close();
            autoDismiss();
        } else {
            close();
        }
    };
    if (!hasPanel_) {
        completion();
        return;
    }
    view_->fadeOut(completion);
}

void MeetingNotificationController::click(Action action) {
    TANDREL_CHECK_ON_EXECUTOR(main_);
    std::function<void()> callback;
    switch (action) {
    case Action::startRecording: callback = onStartRecording_; break;
    case Action::joinAndRecord: callback = onJoinAndRecord_; break;
    case Action::joinOnly: callback = onJoinOnly_; break;
    case Action::dismiss: callback = onDismiss_; break;
    }
    std::weak_ptr<int> alive = alive_;
    const auto finish = [this, alive, callback = std::move(callback)] {
        if (!alive.expired()) {
            close();  // runs onClose first
        }
        if (callback) {
            callback();
        }
    };
    if (!hasPanel_) {
        finish();
        return;
    }
    view_->fadeOut(finish);
}

void MeetingNotificationController::close() {
    TANDREL_CHECK_ON_EXECUTOR(main_);
    cancelDismissTimer();
    dismissDeadline_.reset();
    remainingDismissDuration_ = 0;
    isDismissPaused_ = false;
    if (hasPanel_) {
        view_->remove();
        hasPanel_ = false;
    }
    onStartRecording_ = nullptr;
    onJoinAndRecord_ = nullptr;
    onJoinOnly_ = nullptr;
    onDismiss_ = nullptr;
    onAutoDismiss_ = nullptr;
    onReplaced_ = nullptr;
    isVisible_ = false;
    currentPromptID_.reset();
    shownAt_.reset();
    if (onClose_) {
        const auto closed = std::move(onClose_);
        onClose_ = nullptr;
        closed();
        // A show inside that callback stored its own onClose: dropped as well.
        onClose_ = nullptr;
    }
}

}  // namespace tandrel
