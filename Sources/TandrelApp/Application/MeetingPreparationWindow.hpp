#pragma once

#include <functional>
#include <memory>

#include "TandrelApp/Application/MeetingPreparationBanner.hpp"

class QQuickView;

namespace tandrel {

// Carries the meeting preparation banner until a main window can show it: a small frameless
// window at the top of the screen, shown exactly while a meeting start prepares. Created on the
// first start and kept for the life of the process. Main thread only.
class MeetingPreparationWindow {
public:
    MeetingPreparationWindow(const AppState& state, std::function<void()> cancelMeetingPreparation);
    ~MeetingPreparationWindow();
    MeetingPreparationWindow(const MeetingPreparationWindow&) = delete;
    MeetingPreparationWindow& operator=(const MeetingPreparationWindow&) = delete;

    MeetingPreparationBanner& banner() { return banner_; }
    // The window once created; none before the first start.
    QQuickView* window() const { return window_.get(); }

private:
    void follow();

    MeetingPreparationBanner banner_;
    std::unique_ptr<QQuickView> window_;
};

}  // namespace tandrel
