#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"

#include <cstdint>

namespace tandrel {

CalendarOccurrenceKey::CalendarOccurrenceKey(const std::string& eventID, Date startDate)
    : raw_(eventID + "|" + std::to_string(static_cast<std::int64_t>(startDate.time_since_epoch().count())))
{
}

}  // namespace tandrel
