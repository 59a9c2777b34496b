#pragma once

#include "TandrelApp/Calendar/MeetingNoticePanel.hpp"
#include "TandrelApp/MeetingDetection/MeetingNotificationController.hpp"

namespace tandrel {

// The calendar's notices on the one floating notice that detection prompts and "Transcription
// complete" also use. Main thread only.
class FloatingMeetingNoticePanel final : public MeetingNoticePanel {
public:
    explicit FloatingMeetingNoticePanel(MeetingNotificationController& panel) : panel_(panel) {}

    bool show(MeetingNotice notice) override;

private:
    MeetingNotificationController& panel_;
};

}  // namespace tandrel
