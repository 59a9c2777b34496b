#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MeetingPolicyKit/Detection/CalendarEventContext.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

struct UnifiedCalendarEvent;

// One occurrence of a calendar event: the event id, "|" and the start as whole seconds since
// 1970 (truncated). The same text keys a hidden event, the calendar link stored on a recorded
// meeting and the notes and template prepared for the occurrence.
class CalendarOccurrenceKey {
public:
    CalendarOccurrenceKey(const std::string& eventID, Date startDate);

    const std::string& raw() const { return raw_; }
    bool operator==(const CalendarOccurrenceKey&) const = default;
    bool operator<(const CalendarOccurrenceKey& other) const { return raw_ < other.raw_; }

    // A raw key read back: split at the last "|"; a non-empty id before it and a decimal number
    // of seconds (no leading blank) after it. Nothing otherwise.
    static std::optional<std::pair<std::string, Date>> parse(const std::string& raw);

private:
    std::string raw_;
};

// The timed, not cancelled event in progress that started first, else the next one to start
// within 300 seconds.
std::optional<CalendarEventContext> selectCurrentOrNearbyCachedCalendarEvent(const std::vector<UnifiedCalendarEvent>& events,
                                                                            Date now);

}  // namespace tandrel

template <>
struct std::hash<tandrel::CalendarOccurrenceKey> {
    std::size_t operator()(const tandrel::CalendarOccurrenceKey& key) const noexcept { return std::hash<std::string>{}(key.raw()); }
};
