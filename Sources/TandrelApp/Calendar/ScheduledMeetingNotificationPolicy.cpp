#include "TandrelApp/Calendar/ScheduledMeetingNotificationPolicy.hpp"

#include <algorithm>

namespace tandrel::ScheduledMeetingNotificationPolicy {

namespace {

constexpr double lateWindowSeconds = 90;

std::vector<UnifiedCalendarEvent> joinableWithin(const std::vector<UnifiedCalendarEvent>& events, const std::set<std::string>& hidden,
                                                 double fromExclusive, double toInclusive, double now)
{
    std::vector<UnifiedCalendarEvent> kept;
    for (const UnifiedCalendarEvent& event : events) {
        if (!isJoinableMeeting(event, hidden)) {
            continue;
        }
        const double start = secondsSince1970(event.startDate) - now;
        if (start > fromExclusive && start <= toInclusive) {
            kept.push_back(event);
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const UnifiedCalendarEvent& left, const UnifiedCalendarEvent& right) { return left.startDate < right.startDate; });
    return kept;
}

}  // namespace

double leadSeconds(ScheduledMeetingNotificationLeadTime leadTime)
{
    switch (leadTime) {
    case ScheduledMeetingNotificationLeadTime::atStart:
        return 0;
    case ScheduledMeetingNotificationLeadTime::oneMinute:
        return 60;
    case ScheduledMeetingNotificationLeadTime::threeMinutes:
        return 180;
    case ScheduledMeetingNotificationLeadTime::fiveMinutes:
        return 300;
    }
    return 0;
}

bool isJoinableMeeting(const UnifiedCalendarEvent& event, const std::set<std::string>& hiddenEventIDs)
{
    return event.meetingURL && !event.isAllDay &&
           !(event.nativeMetadata && event.nativeMetadata->status == NativeCalendarEventStatus::canceled) &&
           hiddenEventIDs.count(event.id()) == 0;
}

std::vector<UnifiedCalendarEvent> upcomingCandidates(const std::vector<UnifiedCalendarEvent>& events, Date now,
                                                     const std::set<std::string>& hiddenEventIDs, double leadTime)
{
    const double nowSeconds = secondsSince1970(now);
    if (leadTime > 0) {
        return joinableWithin(events, hiddenEventIDs, 0, leadTime, nowSeconds);
    }
    return joinableWithin(events, hiddenEventIDs, -lateWindowSeconds, 0, nowSeconds);
}

std::vector<UnifiedCalendarEvent> autoRecordCandidates(const std::vector<UnifiedCalendarEvent>& events, Date now,
                                                       const std::set<std::string>& hiddenEventIDs)
{
    return joinableWithin(events, hiddenEventIDs, -lateWindowSeconds, 0, secondsSince1970(now));
}

bool shouldShowStartingNowPrompt(const std::optional<std::string>& meetingURL) { return meetingURL.has_value(); }

}  // namespace tandrel::ScheduledMeetingNotificationPolicy
