#pragma once

#include <vector>

#include "TandrelApp/Calendar/CalendarContactResolver.hpp"
#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"

namespace tandrel {

// Removes every address-book match from calendar events; everything else stays. Pure.
namespace CalendarContactRedaction {

UnifiedCalendarEvent event(UnifiedCalendarEvent event);
std::vector<UnifiedCalendarEvent> events(std::vector<UnifiedCalendarEvent> events);

}  // namespace CalendarContactRedaction

}  // namespace tandrel
