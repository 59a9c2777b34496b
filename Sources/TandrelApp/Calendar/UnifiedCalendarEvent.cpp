#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"

#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"

namespace tandrel {

std::string UnifiedCalendarEvent::id() const { return CalendarOccurrenceKey(providerEventID, startDate).raw(); }

std::vector<UnifiedCalendarEvent> UnifiedCalendarEvent::filter(const std::vector<UnifiedCalendarEvent>& events,
                                                               const std::set<std::string>& disabledCalendarIDs)
{
    if (disabledCalendarIDs.empty()) {
        return events;
    }
    std::vector<UnifiedCalendarEvent> kept;
    for (const UnifiedCalendarEvent& event : events) {
        if (!event.calendarID || disabledCalendarIDs.count(*event.calendarID) == 0) {
            kept.push_back(event);
        }
    }
    return kept;
}

}  // namespace tandrel
