#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tandrel {

// When the reminder of an upcoming calendar meeting is shown; stored as its text.
enum class ScheduledMeetingNotificationLeadTime { atStart, oneMinute, threeMinutes, fiveMinutes };

inline constexpr std::array<ScheduledMeetingNotificationLeadTime, 4> allScheduledMeetingNotificationLeadTimeCases = {ScheduledMeetingNotificationLeadTime::atStart, ScheduledMeetingNotificationLeadTime::oneMinute, ScheduledMeetingNotificationLeadTime::threeMinutes, ScheduledMeetingNotificationLeadTime::fiveMinutes};

constexpr std::string_view rawValue(ScheduledMeetingNotificationLeadTime value) {
    switch (value) {
        case ScheduledMeetingNotificationLeadTime::atStart: return "at_start";
        case ScheduledMeetingNotificationLeadTime::oneMinute: return "one_minute";
        case ScheduledMeetingNotificationLeadTime::threeMinutes: return "three_minutes";
        case ScheduledMeetingNotificationLeadTime::fiveMinutes: return "five_minutes";
    }
    return "";
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// Exactly one of the listed texts; any other text gives nothing.
template <>
constexpr std::optional<ScheduledMeetingNotificationLeadTime> fromRawValue<ScheduledMeetingNotificationLeadTime>(std::string_view raw) {
    for (auto value : allScheduledMeetingNotificationLeadTimeCases) {
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
