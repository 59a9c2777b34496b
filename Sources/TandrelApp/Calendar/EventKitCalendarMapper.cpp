#include "TandrelApp/Calendar/EventKitCalendarMapper.hpp"

#include <algorithm>
#include <cctype>

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::EventKitCalendarMapper {

namespace {

constexpr std::size_t maximumParticipants = 250;

std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text)
{
    if (!text) {
        return std::nullopt;
    }
    std::string trimmed = trimmedWhitespace(*text);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(std::move(trimmed));
}

std::optional<Date> dateOf(const std::optional<double>& seconds)
{
    return seconds ? std::optional<Date>(dateFromSecondsSince1970(*seconds)) : std::nullopt;
}

NativeCalendarEventStatus statusOf(const std::optional<std::string>& status)
{
    if (!status) {
        return NativeCalendarEventStatus::none;
    }
    if (*status == "CONFIRMED") {
        return NativeCalendarEventStatus::confirmed;
    }
    if (*status == "TENTATIVE") {
        return NativeCalendarEventStatus::tentative;
    }
    if (*status == "CANCELLED") {
        return NativeCalendarEventStatus::canceled;
    }
    return NativeCalendarEventStatus::unknown;
}

// RFC 5545 3.8.2.7: an event without TRANSP is opaque, that is busy.
NativeCalendarEventAvailability availabilityOf(const std::optional<std::string>& transparency)
{
    if (!transparency || *transparency == "OPAQUE") {
        return NativeCalendarEventAvailability::busy;
    }
    return *transparency == "TRANSPARENT" ? NativeCalendarEventAvailability::free : NativeCalendarEventAvailability::unknown;
}

// The parameters' defaults (RFC 5545 3.2.3, 3.2.12, 3.2.16) stand when a parameter is absent.
NativeCalendarParticipantType typeOf(const std::string& userType)
{
    if (userType.empty() || userType == "INDIVIDUAL") {
        return NativeCalendarParticipantType::person;
    }
    if (userType == "ROOM") {
        return NativeCalendarParticipantType::room;
    }
    if (userType == "RESOURCE") {
        return NativeCalendarParticipantType::resource;
    }
    return userType == "GROUP" ? NativeCalendarParticipantType::group : NativeCalendarParticipantType::unknown;
}

NativeCalendarParticipantRole roleOf(const std::string& role)
{
    if (role.empty() || role == "REQ-PARTICIPANT") {
        return NativeCalendarParticipantRole::required;
    }
    if (role == "OPT-PARTICIPANT") {
        return NativeCalendarParticipantRole::optional;
    }
    if (role == "CHAIR") {
        return NativeCalendarParticipantRole::chair;
    }
    return role == "NON-PARTICIPANT" ? NativeCalendarParticipantRole::nonParticipant : NativeCalendarParticipantRole::unknown;
}

NativeCalendarParticipantStatus participantStatusOf(const std::string& status)
{
    static const std::pair<const char*, NativeCalendarParticipantStatus> table[] = {
        {"NEEDS-ACTION", NativeCalendarParticipantStatus::pending}, {"ACCEPTED", NativeCalendarParticipantStatus::accepted},
        {"DECLINED", NativeCalendarParticipantStatus::declined},    {"TENTATIVE", NativeCalendarParticipantStatus::tentative},
        {"DELEGATED", NativeCalendarParticipantStatus::delegated},  {"COMPLETED", NativeCalendarParticipantStatus::completed},
        {"IN-PROCESS", NativeCalendarParticipantStatus::inProcess}};
    if (status.empty()) {
        return NativeCalendarParticipantStatus::pending;
    }
    for (const auto& [text, value] : table) {
        if (status == text) {
            return value;
        }
    }
    return NativeCalendarParticipantStatus::unknown;
}

std::string percentDecoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                return text;  // not decodable: kept as written
            }
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

NativeCalendarDescriptor descriptorOf(const std::optional<platform::CalendarFolderCalendar>& calendar)
{
    NativeCalendarDescriptor descriptor;
    if (!calendar) {
        return descriptor;
    }
    descriptor.id = calendar->identifier;
    descriptor.title = calendar->title;
    descriptor.colorHex = hexString(calendar->color);
    descriptor.type = "local";
    descriptor.sourceID = calendar->sourceIdentifier;
    descriptor.sourceTitle = calendar->sourceTitle;
    descriptor.sourceType = "local";
    descriptor.isImmutable = calendar->isImmutable;
    return descriptor;
}

}  // namespace

std::optional<std::string> email(const std::optional<std::string>& url)
{
    if (!url) {
        return std::nullopt;
    }
    const std::size_t colon = url->find(':');
    if (colon == std::string::npos || asciiLowercased(url->substr(0, colon)) != "mailto") {
        return std::nullopt;
    }
    std::string rest = url->substr(colon + 1);
    if (const std::size_t query = rest.find('?'); query != std::string::npos) {
        rest = rest.substr(0, query);
    }
    std::string address = trimmedWhitespace(percentDecoded(rest));
    return address.empty() ? std::nullopt : std::optional<std::string>(std::move(address));
}

std::optional<std::string> hexString(const std::optional<std::string>& color)
{
    if (!color) {
        return std::nullopt;
    }
    const std::string text = trimmedWhitespace(*color);
    if (text.size() < 7 || text.front() != '#' || (text.size() != 7 && text.size() != 9) ||
        !std::all_of(text.begin() + 1, text.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return std::nullopt;
    }
    return asciiLowercased(text.substr(1, 6));
}

NativeCalendarParticipant participant(const platform::CalendarFolderParticipant& source, bool isOrganizer,
                                      CalendarContactEnrichmentSession* contactEnrichment)
{
    NativeCalendarParticipant participant;
    participant.name = trimmedOrNone(source.name);
    participant.url = source.url;
    participant.email = email(source.url);
    participant.isCurrentUser = source.isCurrentUser;
    participant.role = roleOf(source.role);
    participant.type = typeOf(source.userType);
    participant.status = participantStatusOf(source.status);
    participant.isOrganizer = isOrganizer;
    if (contactEnrichment != nullptr && participant.type == NativeCalendarParticipantType::person && !participant.isCurrentUser &&
        participant.email) {
        participant.contact = contactEnrichment->resolve(lowercased(*participant.email));
    }
    return participant;
}

std::optional<UnifiedCalendarEvent> snapshot(const platform::CalendarFolderEvent& event, const std::optional<std::string>& meetingURL,
                                             CalendarContactEnrichmentSession* contactEnrichment)
{
    if (!event.start || !event.end) {
        return std::nullopt;
    }
    UnifiedCalendarEvent value;
    value.providerEventID = !event.uid.empty() ? event.uid : event.itemIdentifier;
    if (const std::optional<std::string> title = trimmedOrNone(event.summary)) {
        value.title = *title;
        value.hasExplicitTitle = true;
    } else {
        value.title = "Meeting";
    }
    value.startDate = dateFromSecondsSince1970(*event.start);
    value.endDate = dateFromSecondsSince1970(*event.end);
    value.isAllDay = event.isAllDay;
    if (event.calendar) {
        value.calendarID = trimmedOrNone(event.calendar->identifier);
    }
    value.meetingURL = meetingURL;

    NativeCalendarEventMetadata metadata;
    metadata.calendarItemIdentifier = event.itemIdentifier;
    metadata.externalIdentifier = trimmedOrNone(event.uid);
    metadata.calendar = descriptorOf(event.calendar);
    metadata.timeZoneIdentifier = event.timeZone;
    metadata.location = trimmedOrNone(event.location);
    if (event.latitude && event.longitude) {
        metadata.structuredLocation = NativeCalendarLocation{metadata.location, event.latitude, event.longitude, 0.0};
    }
    metadata.eventURL = event.url;
    metadata.notes = trimmedOrNone(event.description);
    metadata.creationDate = dateOf(event.created);
    metadata.lastModifiedDate = dateOf(event.lastModified);
    metadata.occurrenceDate = dateOf(event.occurrenceDate);
    metadata.isDetached = event.isDetached;
    metadata.hasRecurrenceRules = event.hasRecurrenceRules;
    metadata.status = statusOf(event.status);
    metadata.availability = availabilityOf(event.transparency);
    if (event.organizer) {
        metadata.organizer = participant(*event.organizer, true, contactEnrichment);
    }
    const std::size_t attendeeLimit = maximumParticipants - (event.organizer ? 1 : 0);
    for (std::size_t i = 0; i < event.attendees.size() && i < attendeeLimit; ++i) {
        metadata.attendees.push_back(participant(event.attendees[i], false, contactEnrichment));
    }
    value.nativeMetadata = std::move(metadata);
    return value;
}

}  // namespace tandrel::EventKitCalendarMapper
