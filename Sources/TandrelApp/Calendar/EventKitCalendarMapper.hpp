#pragma once

#include <optional>
#include <string>

#include "Platform/Calendar/CalendarFolders.hpp"
#include "TandrelApp/Calendar/CalendarContactResolver.hpp"
#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"

namespace tandrel {

// Turns one occurrence read from the calendar folders into the application's event value; the
// only place where store events become application values. Stateless; any thread (a session
// belongs to one fetch).
namespace EventKitCalendarMapper {

// Nothing when the occurrence has no start or no end. Asks `contactEnrichment`, when given, for
// the organizer and every attendee that is a person and not the user.
std::optional<UnifiedCalendarEvent> snapshot(const platform::CalendarFolderEvent& event, const std::optional<std::string>& meetingURL,
                                             CalendarContactEnrichmentSession* contactEnrichment);
NativeCalendarParticipant participant(const platform::CalendarFolderParticipant& participant, bool isOrganizer,
                                      CalendarContactEnrichmentSession* contactEnrichment);
// The address of a "mailto:" URL: the text between the colon and any "?", percent-decoded, trimmed.
std::optional<std::string> email(const std::optional<std::string>& url);
// "#RRGGBB" (or "#RRGGBBAA") as six lower-case hexadecimal digits; nothing otherwise.
std::optional<std::string> hexString(const std::optional<std::string>& color);

}  // namespace EventKitCalendarMapper

}  // namespace tandrel
