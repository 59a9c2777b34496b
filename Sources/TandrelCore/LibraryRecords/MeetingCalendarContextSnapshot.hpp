#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarEventAvailability.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarEventStatus.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarParticipantRole.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarParticipantStatus.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarParticipantType.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarSourceType.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarType.hpp"
#include "TandrelCore/Foundation/URL.hpp"

namespace tandrel {

// The calendar that holds a meeting's event.
struct MeetingCalendarDescriptorSnapshot {
    std::optional<std::string> identifier;
    std::optional<std::string> title;
    // Six hexadecimal digits (red, green, blue) without a number sign.
    std::optional<std::string> colorHex;
    MeetingCalendarType type;
    std::optional<std::string> sourceIdentifier;
    std::optional<std::string> sourceTitle;
    MeetingCalendarSourceType sourceType;
    bool isSubscribed;
    bool isImmutable;

    bool operator==(const MeetingCalendarDescriptorSnapshot&) const = default;
};

// One invitee of a meeting's event.
struct MeetingCalendarParticipantSnapshot {
    std::optional<std::string> displayName;
    bool isCurrentUser;
    MeetingCalendarParticipantRole role;
    MeetingCalendarParticipantType type;
    MeetingCalendarParticipantStatus status;
    bool isOrganizer;

    bool operator==(const MeetingCalendarParticipantSnapshot&) const = default;
};

// The calendar event a meeting was recorded for, as it stood when the meeting was created. Building
// one checks no limit: the store checks `MeetingCalendarContextLimits` whenever it writes or reads one.
struct MeetingCalendarContextSnapshot {
    std::string eventIdentifier;
    std::string calendarItemIdentifier;
    std::optional<std::string> externalIdentifier;
    Date scheduledStartDate;
    Date scheduledEndDate;
    bool isAllDay;
    std::optional<std::string> timeZoneIdentifier;
    MeetingCalendarDescriptorSnapshot calendar;
    std::optional<std::string> location;
    std::optional<URL> meetingURL;
    // For an occurrence of a repeating event, the date on which its series schedules it.
    std::optional<Date> occurrenceDate;
    bool isDetached;
    bool hasRecurrenceRules;
    MeetingCalendarEventStatus status;
    MeetingCalendarEventAvailability availability;
    // The invitees in the calendar's order.
    std::vector<MeetingCalendarParticipantSnapshot> participants;

    bool operator==(const MeetingCalendarContextSnapshot&) const = default;
};

// JSON forms keyed by the field names; absent optionals are left out, dates are seconds since 1970
// and the URL its text. Decoding requires every non-optional key and throws
// nlohmann::json::exception on the first missing or mistyped one.
nlohmann::ordered_json toJSON(const MeetingCalendarDescriptorSnapshot& calendar);
nlohmann::ordered_json toJSON(const MeetingCalendarParticipantSnapshot& participant);
nlohmann::ordered_json toJSON(const MeetingCalendarContextSnapshot& context);
MeetingCalendarDescriptorSnapshot meetingCalendarDescriptorSnapshotFromJSON(const nlohmann::json& json);
MeetingCalendarParticipantSnapshot meetingCalendarParticipantSnapshotFromJSON(const nlohmann::json& json);
MeetingCalendarContextSnapshot meetingCalendarContextSnapshotFromJSON(const nlohmann::json& json);

}  // namespace tandrel
