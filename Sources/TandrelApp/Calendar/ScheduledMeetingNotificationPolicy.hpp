#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"
#include "TandrelApp/Configuration/ScheduledMeetingNotificationLeadTime.hpp"

namespace tandrel {

// Which scheduled meetings deserve a notice or an automatic recording. Pure; any thread.
namespace ScheduledMeetingNotificationPolicy {

// The lead interval of the setting, in seconds (0, 60, 180, 300).
double leadSeconds(ScheduledMeetingNotificationLeadTime leadTime);
// A link, not all-day, not cancelled, not hidden by its occurrence key.
bool isJoinableMeeting(const UnifiedCalendarEvent& event, const std::set<std::string>& hiddenEventIDs);
// Joinable meetings whose reminder is due now, earliest first: starting within the lead interval,
// or (lead 0 or less) started within the last 90 seconds.
std::vector<UnifiedCalendarEvent> upcomingCandidates(const std::vector<UnifiedCalendarEvent>& events, Date now,
                                                     const std::set<std::string>& hiddenEventIDs, double leadTime);
// Joinable meetings started within the last 90 seconds, earliest first.
std::vector<UnifiedCalendarEvent> autoRecordCandidates(const std::vector<UnifiedCalendarEvent>& events, Date now,
                                                       const std::set<std::string>& hiddenEventIDs);
bool shouldShowStartingNowPrompt(const std::optional<std::string>& meetingURL);

}  // namespace ScheduledMeetingNotificationPolicy

}  // namespace tandrel
