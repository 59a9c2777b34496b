#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"

namespace tandrel {

CalendarOccurrenceKey::CalendarOccurrenceKey(const std::string& eventID, Date startDate)
    : raw_(eventID + "|" + std::to_string(static_cast<std::int64_t>(startDate.time_since_epoch().count())))
{
}

std::optional<std::pair<std::string, Date>> CalendarOccurrenceKey::parse(const std::string& raw)
{
    const std::size_t bar = raw.rfind('|');
    if (bar == std::string::npos || bar == 0) {
        return std::nullopt;
    }
    const std::string seconds = raw.substr(bar + 1);
    if (seconds.empty() || std::isspace(static_cast<unsigned char>(seconds.front()))) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(seconds.c_str(), &end);
    if (end != seconds.c_str() + seconds.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return std::pair{raw.substr(0, bar), dateFromSecondsSince1970(value)};
}

std::optional<CalendarEventContext> selectCurrentOrNearbyCachedCalendarEvent(const std::vector<UnifiedCalendarEvent>& events,
                                                                            Date now)
{
    const Date horizon = now + std::chrono::duration<double>(300);
    std::vector<const UnifiedCalendarEvent*> kept;
    for (const UnifiedCalendarEvent& event : events) {
        const bool canceled = event.nativeMetadata && event.nativeMetadata->status == NativeCalendarEventStatus::canceled;
        if (!event.isAllDay && !canceled && event.endDate > now && event.startDate < horizon) {
            kept.push_back(&event);
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const UnifiedCalendarEvent* left, const UnifiedCalendarEvent* right) { return left->startDate < right->startDate; });
    const auto inProgress = std::find_if(kept.begin(), kept.end(), [&](const UnifiedCalendarEvent* event) { return event->startDate <= now; });
    const UnifiedCalendarEvent* chosen = inProgress != kept.end() ? *inProgress : (kept.empty() ? nullptr : kept.front());
    if (chosen == nullptr) {
        return std::nullopt;
    }
    const auto start = std::chrono::time_point_cast<std::chrono::system_clock::duration>(chosen->startDate);
    return CalendarEventContext(chosen->providerEventID, chosen->title, DetectionDate(start), chosen->hasExplicitTitle);
}

}  // namespace tandrel
