#pragma once

#include <functional>
#include <vector>

#include "TandrelApp/MeetingDetection/MeetingNotificationController.hpp"

namespace tandrel::testing {

// A notice view without a display: one 1280 x 800 screen, a pill font of 7 points per
// character, and fades that end when the test says.
class RecordingView final : public MeetingNotificationView {
public:
    std::vector<NotificationScreen> screenList{{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
    std::vector<NotificationScreen> screens() const override { return screenList; }
    std::optional<std::size_t> mainScreen() const override {
        return screenList.empty() ? std::nullopt : std::optional<std::size_t>(0);
    }
    std::optional<QPoint> pointer() const override { return std::nullopt; }
    void present(const MeetingNotificationContent& c, QRect f) override {
        content = c;
        frame = f;
        ++presented;
    }
    void fadeOut(std::function<void()> done) override { pendingFade = std::move(done); }
    void setDismissButtonVisible(bool visible) override { dismissVisible = visible; }
    void setCountdown(double share, double, bool running) override {
        countdownShare = share;
        countdownRunning = running;
    }
    void remove() override { ++removed; }
    int textWidth(const QString& text) const override { return 7 * static_cast<int>(text.size()); }
    QIcon icon(MeetingPlatform) const override { return {}; }

    void finishFade() {
        auto done = std::move(pendingFade);
        pendingFade = nullptr;
        done();
    }

    MeetingNotificationContent content;
    QRect frame;
    int presented = 0;
    int removed = 0;
    bool dismissVisible = false;
    double countdownShare = 0;
    bool countdownRunning = false;
    std::function<void()> pendingFade;
};

}  // namespace tandrel::testing
