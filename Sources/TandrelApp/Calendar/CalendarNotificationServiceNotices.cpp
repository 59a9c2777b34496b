// The calendar's notices on the floating panel and the desktop, their buttons, and the automatic
// recording of scheduled meetings.
#include <unicode/dtitvfmt.h>
#include <unicode/locid.h>

#include <cmath>
#include <memory>

#include "MeetingPolicyKit/Detection/MeetingAutoStopPolicy.hpp"
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"
#include "TandrelApp/Calendar/ScheduledMeetingNotificationPolicy.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr double startingNowDismissAfter = 30;
constexpr double meetingEndDismissAfter = 45;
constexpr double minimumSilence = 120;
constexpr double liveActivityFreshness = 15;

std::int64_t wholeSeconds(Date date) { return static_cast<std::int64_t>(secondsSince1970(date)); }

}  // namespace

// "starts in 5 min", "starting now", "started 1 min ago": minutes rounded up.
std::string relativeMeetingTime(double secondsUntilStart)
{
    const auto minutes = static_cast<long long>(std::ceil(secondsUntilStart / 60));
    if (minutes >= 1) {
        return "starts in " + std::to_string(minutes) + " min";
    }
    if (minutes == 0) {
        return "starting now";
    }
    return "started " + std::to_string(-minutes) + " min ago";
}

// The meeting's hours in the user's locale, without the date ("09:00 – 09:30").
std::string meetingTimeRange(Date start, Date end)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateIntervalFormat> format(icu::DateIntervalFormat::createInstance("jm", icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !format) {
        return {};
    }
    icu::DateInterval interval(secondsSince1970(start) * 1000, secondsSince1970(end) * 1000);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format->format(&interval, text, position, status);
    std::string out;
    if (U_SUCCESS(status)) {
        text.toUTF8String(out);
    }
    return out;
}

bool CalendarNotificationService::showNotice(MeetingNotice notice, bool calendarNotice)
{
    MeetingNoticePanel* panel = app_.noticePanel();
    if (DesktopNotifier* desktop = app_.desktopNotifier(); desktop != nullptr && calendarNotice) {
        desktop->notify(notice.title, notice.subtitle);
    }
    if (panel == nullptr) {
        Log::calendar().publicNotice("meeting_notice_panel_unavailable");
        if (calendarNotice) {
            isShowingNotification_ = false;
        }
        return false;
    }
    if (calendarNotice) {
        // The flag stays only while this notice holds the panel: a notice that cannot be shown or
        // that a later one replaces must not keep detection prompts and completion notices back.
        const std::uint64_t serial = ++shownNoticeSerial_;
        const WeakPtr<CalendarNotificationService> weak = weakFactory_.weakPtr();
        notice.onReplaced = [weak, serial] {
            CalendarNotificationService* const self = weak.get();
            if (self && self->shownNoticeSerial_ == serial) {
                self->isShowingNotification_ = false;
            }
        };
        isShowingNotification_ = true;
        if (!panel->show(std::move(notice))) {
            if (shownNoticeSerial_ == serial) {
                isShowingNotification_ = false;
            }
            return false;
        }
        return true;
    }
    return panel->show(std::move(notice));
}

void CalendarNotificationService::silenceDetection(std::optional<Date> endDate)
{
    double seconds = minimumSilence;
    if (endDate) {
        seconds = std::max(minimumSilence, secondsSince1970(*endDate) - secondsSince1970(now()));
    }
    app_.suppressMeetingDetection(seconds);
    app_.requestMeetingDetectionEvaluation(false);
}

void CalendarNotificationService::runNoticeStartSequence(const ScheduledMeetingRecordingStart& start)
{
    if (!app_.requireDatabaseAvailableForMeeting() || !app_.ensureBasicDictationPermissionsBeforeDashboard()) {
        return;
    }
    if (app_.isMeetingRecording() || app_.isStoppingMeetingRecording()) {
        app_.presentMeetingsWindow();
        return;
    }
    if (app_.isStartingMeetingRecording()) {
        return;
    }
    if (app_.startMeetingRecording(start)) {
        app_.presentMeetingsWindow();
    }
}

void CalendarNotificationService::handleUpcomingMeeting(const UpcomingMeetingEvent& event,
                                                        const std::optional<CalendarOccurrenceKey>& notificationKey, std::int64_t epoch)
{
    if (!handlerMayRun(epoch)) {
        return;
    }
    const UnifiedCalendarEvent* match = nullptr;
    for (const UnifiedCalendarEvent& candidate : app_.upcomingCalendarEvents()) {
        if (candidate.providerEventID == event.id && wholeSeconds(candidate.startDate) == wholeSeconds(event.startDate)) {
            match = &candidate;
            break;
        }
    }
    const std::optional<Date> endDate = match ? std::optional<Date>(match->endDate) : std::nullopt;
    const std::optional<std::string> link = event.meetingURL ? event.meetingURL : (match ? match->meetingURL : std::nullopt);
    const CalendarOccurrenceKey key = notificationKey ? *notificationKey
                                      : match         ? CalendarOccurrenceKey(match->providerEventID, match->startDate)
                                                      : CalendarOccurrenceKey(event.id, event.startDate);
    if (!app_.config().showScheduledMeetingNotifications || isRecordingStartingOrStopping()) {
        return;
    }
    const std::string relative = relativeMeetingTime(secondsSince1970(event.startDate) - secondsSince1970(now()));
    const std::string subtitle = endDate ? meetingTimeRange(event.startDate, *endDate) + " \u00b7 " + relative : relative;
    const ScheduledMeetingRecordingStart start{event.title, event.hasExplicitTitle, key, endDate, link};

    const WeakPtr<CalendarNotificationService> weak = weakFactory_.weakPtr();
    // Every button first makes sure the service, its epoch and the admission still hold.
    const auto handler = [weak, epoch](std::function<void(CalendarNotificationService&)> body) {
        return [weak, epoch, body = std::move(body)] {
            CalendarNotificationService* const self = weak.get();
            if (self && self->handlerMayRun(epoch)) {
                body(*self);
            }
        };
    };
    const auto releaseNotice = [notificationKey](CalendarNotificationService& service) {
        service.isShowingNotification_ = false;
        if (notificationKey) {
            service.cancelStartingNowTimer(*notificationKey);
        }
    };
    MeetingNotice notice;
    notice.title = event.title;
    notice.subtitle = subtitle;
    notice.actionLabel = "Start Recording";
    notice.meetingURL = link;
    notice.onStartRecording = handler([releaseNotice, start](CalendarNotificationService& service) {
        releaseNotice(service);
        service.runNoticeStartSequence(start);
    });
    if (link) {
        notice.onJoinAndRecord = handler([releaseNotice, start, link](CalendarNotificationService& service) {
            releaseNotice(service);
            service.app_.openURL(*link);
            service.runNoticeStartSequence(start);
        });
        notice.onJoinOnly = handler([releaseNotice, link, endDate](CalendarNotificationService& service) {
            releaseNotice(service);
            service.app_.joinOnly(*link, endDate);
        });
    }
    notice.onDismiss = handler([releaseNotice, endDate](CalendarNotificationService& service) {
        releaseNotice(service);
        service.silenceDetection(endDate);
    });
    notice.onClose = handler([](CalendarNotificationService& service) {
        service.isShowingNotification_ = false;
        service.app_.showPendingMeetingCompletionNotificationIfPossible();
    });
    showNotice(std::move(notice), true);
}

void CalendarNotificationService::handleStartingNowTimerFired(std::int64_t epoch, const CalendarOccurrenceKey& key,
                                                              const std::string& eventID, Date startDate)
{
    if (!handlerMayRun(epoch)) {
        return;
    }
    startingNowTimers_.erase(key);
    if (app_.isMeetingRecording() || app_.isStoppingMeetingRecording()) {
        return;
    }
    for (const UnifiedCalendarEvent& event : app_.upcomingCalendarEvents()) {
        if (event.providerEventID == eventID && wholeSeconds(event.startDate) == wholeSeconds(startDate) &&
            ScheduledMeetingNotificationPolicy::isJoinableMeeting(event, app_.hiddenCalendarEventIDs())) {
            showMeetingStartingNowNotification(event.title, event.hasExplicitTitle, key, event.meetingURL, event.endDate, epoch);
            return;
        }
    }
}

void CalendarNotificationService::showMeetingStartingNowNotification(const std::string& title, bool hasExplicitTitle,
                                                                     const CalendarOccurrenceKey& calendarEventID,
                                                                     const std::optional<std::string>& meetingURL,
                                                                     std::optional<Date> endDate, std::optional<std::int64_t> epoch)
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    if ((epoch && *epoch != lifecycleEpoch_) || app_.isTerminationAdmissionSealed()) {
        return;
    }
    if (!ScheduledMeetingNotificationPolicy::shouldShowStartingNowPrompt(meetingURL)) {
        return;
    }
    if (!app_.config().showScheduledMeetingNotifications || isRecordingStartingOrStopping()) {
        return;
    }
    const std::int64_t current = lifecycleEpoch_;
    const WeakPtr<CalendarNotificationService> weak = weakFactory_.weakPtr();
    const auto handler = [weak, current](std::function<void(CalendarNotificationService&)> body) {
        return [weak, current, body = std::move(body)] {
            CalendarNotificationService* const self = weak.get();
            if (self && self->handlerMayRun(current)) {
                body(*self);
            }
        };
    };
    const ScheduledMeetingRecordingStart start{title, hasExplicitTitle, calendarEventID, endDate, meetingURL};
    MeetingNotice notice;
    notice.title = title;
    notice.subtitle = "Starting now";
    notice.actionLabel = "Start Recording";
    notice.meetingURL = meetingURL;
    notice.dismissAfterSeconds = startingNowDismissAfter;
    notice.onStartRecording = handler([start](CalendarNotificationService& service) {
        service.isShowingNotification_ = false;
        service.runNoticeStartSequence(start);
    });
    notice.onJoinAndRecord = handler([start](CalendarNotificationService& service) {
        service.isShowingNotification_ = false;
        service.app_.openURL(*start.autoStopMeetingURL);
        service.runNoticeStartSequence(start);
    });
    notice.onJoinOnly = handler([meetingURL, endDate](CalendarNotificationService& service) {
        service.isShowingNotification_ = false;
        service.app_.joinOnly(*meetingURL, endDate);
    });
    notice.onDismiss = handler([endDate](CalendarNotificationService& service) {
        service.isShowingNotification_ = false;
        service.silenceDetection(endDate);
    });
    notice.onClose = handler([](CalendarNotificationService& service) {
        service.isShowingNotification_ = false;
        service.app_.showPendingMeetingCompletionNotificationIfPossible();
    });
    showNotice(std::move(notice), true);
}

void CalendarNotificationService::scheduleMeetingEndNotification(std::optional<Date> endDate, const std::string& title)
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    const std::int64_t epoch = lifecycleEpoch_;
    if (app_.isTerminationAdmissionSealed()) {
        return;
    }
    cancelTimer(endTimer_);
    if (!endDate) {
        return;
    }
    // The notice stops only the meeting it was scheduled for.
    const std::optional<std::int64_t> meetingID = app_.activeMeetingID();
    const double seconds = secondsSince1970(*endDate) - secondsSince1970(now());
    if (seconds <= 0) {
        showMeetingEndNotification(title, epoch, meetingID);
        return;
    }
    endTimer_ = scheduleTimer(seconds, [epoch, title, meetingID](CalendarNotificationService& service) {
        service.handleMeetingEndTimerFired(epoch, title, meetingID);
    });
}

void CalendarNotificationService::handleMeetingEndTimerFired(std::int64_t epoch, const std::string& title,
                                                             std::optional<std::int64_t> meetingID)
{
    if (!handlerMayRun(epoch)) {
        return;
    }
    endTimer_.reset();
    showMeetingEndNotification(title, epoch, meetingID);
}

void CalendarNotificationService::showMeetingEndNotification(const std::string& title, std::int64_t epoch,
                                                             std::optional<std::int64_t> meetingID)
{
    if (!handlerMayRun(epoch) || !(app_.isMeetingRecording() || app_.isStoppingMeetingRecording())) {
        return;
    }
    if (meetingID && app_.activeMeetingID() != meetingID) {
        return;  // another meeting records now; its own end notice belongs to it
    }
    const WeakPtr<CalendarNotificationService> weak = weakFactory_.weakPtr();
    MeetingNotice notice;
    notice.title = title;
    notice.subtitle = "Meeting ended \u2014 scheduled time is over";
    notice.actionLabel = "Stop Recording";
    notice.dismissAfterSeconds = meetingEndDismissAfter;
    notice.onStartRecording = [weak, epoch, meetingID] {
        CalendarNotificationService* const self = weak.get();
        if (!self || !self->handlerMayRun(epoch)) {
            return;
        }
        CalendarNotificationServiceEnvironment& app = self->app_;
        if (meetingID && app.activeMeetingID() != meetingID) {
            Log::calendar().publicNotice("meeting_end_notice_outlived_its_meeting");
            return;
        }
        app.stopMeetingRecording("calendar_end_notification");
    };
    showNotice(std::move(notice), false);
}

bool CalendarNotificationService::hasFreshLiveMeetingActivity(Date current) const
{
    const std::optional<std::pair<MeetingCandidate, Date>> activity = app_.latestMeetingActivity();
    if (!activity || secondsSince1970(current) - secondsSince1970(activity->second) > liveActivityFreshness) {
        return false;
    }
    return MeetingAutoStopPolicy::isLiveMeetingMediaCandidate(activity->first);
}

bool CalendarNotificationService::evaluateAutoRecord(Date current, std::int64_t epoch)
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    if (!handlerMayRun(epoch) || !app_.config().autoRecordMeetings || isRecordingStartingOrStopping() ||
        !hasFreshLiveMeetingActivity(current)) {
        return false;
    }
    for (const UnifiedCalendarEvent& event : ScheduledMeetingNotificationPolicy::autoRecordCandidates(
             app_.upcomingCalendarEvents(), current, app_.hiddenCalendarEventIDs())) {
        const CalendarOccurrenceKey key(event.providerEventID, event.startDate);
        if (autoRecordedEventIDs_.count(key) > 0) {
            continue;
        }
        autoRecordedEventIDs_.insert(key);
        Log::meeting().publicNotice("calendar_auto_record_live_meeting_detected_for_scheduled");
        app_.startMeetingRecording({event.title, event.hasExplicitTitle, key, event.endDate, event.meetingURL});
        return true;
    }
    return false;
}

}  // namespace tandrel
