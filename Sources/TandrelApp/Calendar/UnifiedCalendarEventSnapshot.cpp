// The library's record of the calendar event a meeting was recorded for.
#include <cmath>
#include <set>

#include "TandrelApp/Calendar/MeetingCalendarContextPersistence.hpp"
#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarContextLimits.hpp"

namespace tandrel {

namespace {

namespace Limits = MeetingCalendarContextLimits;
using MeetingCalendarContextPersistence::boundedText;

template <class Library, class Native>
Library sameCase(Native value)
{
    return static_cast<Library>(static_cast<int>(value));  // the enumerations list the same cases in the same order
}

const char* rawText(NativeCalendarParticipantType type)
{
    static const char* names[] = {"unknown", "person", "room", "resource", "group"};
    return names[static_cast<int>(type)];
}

const char* rawText(NativeCalendarParticipantRole role)
{
    static const char* names[] = {"unknown", "required", "optional", "chair", "nonParticipant"};
    return names[static_cast<int>(role)];
}

bool isFinite(Date date) { return std::isfinite(secondsSince1970(date)); }

}  // namespace

std::optional<MeetingCalendarContextSnapshot> UnifiedCalendarEvent::meetingCalendarContextSnapshot() const
{
    if (!nativeMetadata || !isFinite(startDate) || !isFinite(endDate)) {
        return std::nullopt;
    }
    const std::optional<std::string> eventIdentifier = boundedText(providerEventID, Limits::maximumEventIdentifierUTF8Bytes);
    const std::optional<std::string> itemIdentifier =
        boundedText(nativeMetadata->calendarItemIdentifier, Limits::maximumCalendarItemIdentifierUTF8Bytes);
    if (!eventIdentifier || !itemIdentifier) {
        return std::nullopt;
    }
    const NativeCalendarEventMetadata& metadata = *nativeMetadata;
    const NativeCalendarDescriptor& calendar = metadata.calendar;
    std::optional<std::string> sourceTitle;
    {
        std::string withoutNul = calendar.sourceTitle;
        std::erase(withoutNul, '\0');
        if (const std::optional<std::string> trimmed = boundedText(withoutNul, Limits::maximumCalendarSourceTitleUTF8Bytes);
            trimmed && trimmed->find('@') == std::string::npos) {
            sourceTitle = trimmed;
        }
    }
    MeetingCalendarContextSnapshot snapshot{
        .eventIdentifier = *eventIdentifier,
        .calendarItemIdentifier = *itemIdentifier,
        .externalIdentifier = boundedText(metadata.externalIdentifier, Limits::maximumExternalIdentifierUTF8Bytes),
        .scheduledStartDate = startDate,
        .scheduledEndDate = endDate < startDate ? startDate : endDate,
        .isAllDay = isAllDay,
        .timeZoneIdentifier = boundedText(metadata.timeZoneIdentifier, Limits::maximumTimeZoneIdentifierUTF8Bytes),
        .calendar = {.identifier = boundedText(calendar.id, Limits::maximumCalendarIdentifierUTF8Bytes),
                     .title = boundedText(calendar.title, Limits::maximumCalendarTitleUTF8Bytes),
                     .colorHex = MeetingCalendarContextPersistence::boundedColorHex(calendar.colorHex),
                     .type = fromRawValue<MeetingCalendarType>(calendar.type).value_or(MeetingCalendarType::unknown),
                     .sourceIdentifier = boundedText(calendar.sourceID, Limits::maximumCalendarSourceIdentifierUTF8Bytes),
                     .sourceTitle = sourceTitle,
                     .sourceType = fromRawValue<MeetingCalendarSourceType>(calendar.sourceType).value_or(MeetingCalendarSourceType::unknown),
                     .isSubscribed = calendar.isSubscribed,
                     .isImmutable = calendar.isImmutable},
        .location = boundedText(metadata.location ? metadata.location
                                                  : (metadata.structuredLocation ? metadata.structuredLocation->title : std::nullopt),
                                Limits::maximumLocationUTF8Bytes),
        .meetingURL = MeetingCalendarContextPersistence::boundedURL(meetingURL),
        .occurrenceDate = metadata.occurrenceDate && isFinite(*metadata.occurrenceDate) ? metadata.occurrenceDate : std::nullopt,
        .isDetached = metadata.isDetached,
        .hasRecurrenceRules = metadata.hasRecurrenceRules,
        .status = sameCase<MeetingCalendarEventStatus>(metadata.status),
        .availability = sameCase<MeetingCalendarEventAvailability>(metadata.availability),
        .participants = {}};
    std::set<std::string> seen;
    for (const NativeCalendarParticipant& participant : metadata.orderedParticipants()) {
        if (snapshot.participants.size() >= Limits::maximumParticipants) {
            break;
        }
        std::string key;
        const std::optional<std::string> name = participant.shownName();
        const std::string trimmedName = name ? trimmedWhitespace(*name) : std::string();
        if (participant.email) {
            key = lowercased(*participant.email);
        } else if (participant.url) {
            key = lowercased(*participant.url);
        } else if (!trimmedName.empty()) {
            key = lowercased(trimmedName);
        } else {
            key = std::string("anonymous:") + rawText(participant.type) + ":" + rawText(participant.role) + ":" +
                  (participant.isOrganizer ? "true" : "false");
        }
        if (!seen.insert(key).second) {
            continue;
        }
        std::optional<std::string> displayName = boundedText(name, Limits::maximumParticipantDisplayNameUTF8Bytes);
        if (displayName && displayName->find('@') != std::string::npos) {
            displayName.reset();
        }
        snapshot.participants.push_back({displayName, participant.isCurrentUser, sameCase<MeetingCalendarParticipantRole>(participant.role),
                                         sameCase<MeetingCalendarParticipantType>(participant.type),
                                         sameCase<MeetingCalendarParticipantStatus>(participant.status), participant.isOrganizer});
    }
    return snapshot;
}

}  // namespace tandrel
