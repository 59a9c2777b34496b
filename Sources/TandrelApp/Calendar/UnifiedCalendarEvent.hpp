#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TandrelApp/Calendar/NativeCalendarModels.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarContextSnapshot.hpp"

namespace tandrel {

// One occurrence of a calendar event as the application sees it. A value: equal when every field is.
struct UnifiedCalendarEvent {
    enum class CalendarSource { eventKit };

    std::string providerEventID;
    std::string title;
    // False when the provider gave no title and `title` is a stand-in.
    bool hasExplicitTitle = false;
    Date startDate{};
    Date endDate{};
    bool isAllDay = false;
    CalendarSource source = CalendarSource::eventKit;
    std::optional<std::string> calendarID{};
    // The online-meeting link found for the event (absolute text).
    std::optional<std::string> meetingURL{};
    std::optional<NativeCalendarEventMetadata> nativeMetadata{};

    // The occurrence's identity: the raw text of its CalendarOccurrenceKey.
    std::string id() const;
    // What a meeting recorded for the occurrence stores of it, every field bounded; none without
    // platform details, finite dates or identifiers.
    std::optional<MeetingCalendarContextSnapshot> meetingCalendarContextSnapshot() const;

    // The events to show: those whose calendar is absent or not turned off, in order.
    static std::vector<UnifiedCalendarEvent> filter(const std::vector<UnifiedCalendarEvent>& events,
                                                    const std::set<std::string>& disabledCalendarIDs);

    bool operator==(const UnifiedCalendarEvent&) const = default;
};

}  // namespace tandrel
