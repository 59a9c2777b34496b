#include "TandrelApp/Application/FloatingMeetingNoticePanel.hpp"

#include <utility>

namespace tandrel {

bool FloatingMeetingNoticePanel::show(MeetingNotice notice)
{
    MeetingNotificationController::Request request;
    request.title = std::move(notice.title);
    request.subtitle = std::move(notice.subtitle);
    request.actionLabel = std::move(notice.actionLabel);
    request.meetingURL = std::move(notice.meetingURL);
    request.dismissAfter = notice.dismissAfterSeconds;
    request.staysUntilActedOn = !notice.dismissAfterSeconds;
    // The panel needs a main action; a notice without one offers only "Dismiss" in effect.
    request.onStartRecording = notice.onStartRecording ? std::move(notice.onStartRecording) : [] {};
    request.onJoinAndRecord = std::move(notice.onJoinAndRecord);
    request.onJoinOnly = std::move(notice.onJoinOnly);
    request.onDismiss = std::move(notice.onDismiss);
    request.onClose = std::move(notice.onClose);
    request.onReplaced = std::move(notice.onReplaced);
    return panel_.show(std::move(request));
}

}  // namespace tandrel
