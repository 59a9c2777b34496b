#pragma once

#include <string>

#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// One occurrence of a calendar event: the event id, "|" and the start as whole seconds since
// 1970 (truncated). The same text keys a hidden event, the calendar link stored on a recorded
// meeting and the notes and template prepared for the occurrence.
class CalendarOccurrenceKey {
public:
    CalendarOccurrenceKey(const std::string& eventID, Date startDate);

    const std::string& raw() const { return raw_; }
    bool operator==(const CalendarOccurrenceKey&) const = default;

private:
    std::string raw_;
};

}  // namespace tandrel
