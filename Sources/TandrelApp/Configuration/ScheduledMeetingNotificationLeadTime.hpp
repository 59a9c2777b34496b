#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// When the reminder of an upcoming calendar meeting is shown; stored as its text.
enum class ScheduledMeetingNotificationLeadTime { atStart, oneMinute, threeMinutes, fiveMinutes };

template <>
struct RawValueCases<ScheduledMeetingNotificationLeadTime> {
    static constexpr RawValueTable<ScheduledMeetingNotificationLeadTime, 4> table{{
        {ScheduledMeetingNotificationLeadTime::atStart, "at_start"},
        {ScheduledMeetingNotificationLeadTime::oneMinute, "one_minute"},
        {ScheduledMeetingNotificationLeadTime::threeMinutes, "three_minutes"},
        {ScheduledMeetingNotificationLeadTime::fiveMinutes, "five_minutes"},
    }};
};

inline constexpr auto allScheduledMeetingNotificationLeadTimeCases = allCases<ScheduledMeetingNotificationLeadTime>();

// Exactly one of the listed texts; any other text gives nothing.
template <>
constexpr std::optional<ScheduledMeetingNotificationLeadTime> fromRawValue<ScheduledMeetingNotificationLeadTime>(std::string_view raw) {
    return caseWithRawValue<ScheduledMeetingNotificationLeadTime>(raw);
}

}  // namespace tandrel
