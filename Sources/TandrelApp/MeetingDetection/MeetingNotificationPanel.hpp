#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "TandrelApp/MeetingDetection/MeetingNotificationController.hpp"

namespace tandrel {

class MeetingNotificationPanelWindow;

// The notice as a Qt window: frameless, above other windows, never taking the focus, drawn as a
// rounded card with a red stripe, the title and subtitle, the action pill (or the split pill with
// its menu), the countdown bar along its bottom edge and a round "×" in its top-left corner.
// The controller is told of hovering and clicks. Main thread only.
class MeetingNotificationPanel final : public MeetingNotificationView {
public:
    MeetingNotificationPanel() = default;
    ~MeetingNotificationPanel() override;

    MeetingNotificationController* controller = nullptr;
    void attach(MeetingNotificationController& owner) override { controller = &owner; }

    std::vector<NotificationScreen> screens() const override;
    std::optional<std::size_t> mainScreen() const override;
    std::optional<QPoint> pointer() const override;
    void present(const MeetingNotificationContent& content, QRect frame) override;
    void fadeOut(std::function<void()> done) override;
    void setDismissButtonVisible(bool visible) override;
    void setCountdown(double remainingShare, double secondsToZero, bool running) override;
    void remove() override;
    int textWidth(const QString& text) const override;
    QIcon icon(MeetingPlatform platform) const override;

    QWidget* window() const;

private:
    QPointer<MeetingNotificationPanelWindow> window_;
};

}  // namespace tandrel
