#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// The enumerations of a meeting's calendar snapshot. Their raw values are also the only texts the
// library's calendar tables accept.

// The kind of calendar.
enum class MeetingCalendarType { local, calDAV, exchange, subscription, birthday, unknown };
// The kind of account (source) that holds the calendar.
enum class MeetingCalendarSourceType { local, exchange, calDAV, mobileMe, subscribed, birthdays, unknown };
// The status of the event.
enum class MeetingCalendarEventStatus { none, confirmed, tentative, canceled, unknown };
// How the event blocks the user's time.
enum class MeetingCalendarEventAvailability { notSupported, busy, free, tentative, unavailable, unknown };
// An invitee's role.
enum class MeetingCalendarParticipantRole { unknown, required, optional, chair, nonParticipant };
// What an invitee is.
enum class MeetingCalendarParticipantType { unknown, person, room, resource, group };
// An invitee's answer.
enum class MeetingCalendarParticipantStatus {
    unknown, pending, accepted, declined, tentative, delegated, completed, inProcess
};

template <>
struct RawValueCases<MeetingCalendarType> {
    using E = MeetingCalendarType;
    static constexpr std::array<std::pair<E, std::string_view>, 6> table{{
        {E::local, "local"}, {E::calDAV, "caldav"}, {E::exchange, "exchange"},
        {E::subscription, "subscription"}, {E::birthday, "birthday"}, {E::unknown, "unknown"},
    }};
};

template <>
struct RawValueCases<MeetingCalendarSourceType> {
    using E = MeetingCalendarSourceType;
    static constexpr std::array<std::pair<E, std::string_view>, 7> table{{
        {E::local, "local"}, {E::exchange, "exchange"}, {E::calDAV, "caldav"}, {E::mobileMe, "mobile_me"},
        {E::subscribed, "subscribed"}, {E::birthdays, "birthdays"}, {E::unknown, "unknown"},
    }};
};

template <>
struct RawValueCases<MeetingCalendarEventStatus> {
    using E = MeetingCalendarEventStatus;
    static constexpr std::array<std::pair<E, std::string_view>, 5> table{{
        {E::none, "none"}, {E::confirmed, "confirmed"}, {E::tentative, "tentative"},
        {E::canceled, "canceled"}, {E::unknown, "unknown"},
    }};
};

template <>
struct RawValueCases<MeetingCalendarEventAvailability> {
    using E = MeetingCalendarEventAvailability;
    static constexpr std::array<std::pair<E, std::string_view>, 6> table{{
        {E::notSupported, "not_supported"}, {E::busy, "busy"}, {E::free, "free"},
        {E::tentative, "tentative"}, {E::unavailable, "unavailable"}, {E::unknown, "unknown"},
    }};
};

template <>
struct RawValueCases<MeetingCalendarParticipantRole> {
    using E = MeetingCalendarParticipantRole;
    static constexpr std::array<std::pair<E, std::string_view>, 5> table{{
        {E::unknown, "unknown"}, {E::required, "required"}, {E::optional, "optional"},
        {E::chair, "chair"}, {E::nonParticipant, "non_participant"},
    }};
};

template <>
struct RawValueCases<MeetingCalendarParticipantType> {
    using E = MeetingCalendarParticipantType;
    static constexpr std::array<std::pair<E, std::string_view>, 5> table{{
        {E::unknown, "unknown"}, {E::person, "person"}, {E::room, "room"},
        {E::resource, "resource"}, {E::group, "group"},
    }};
};

template <>
struct RawValueCases<MeetingCalendarParticipantStatus> {
    using E = MeetingCalendarParticipantStatus;
    static constexpr std::array<std::pair<E, std::string_view>, 8> table{{
        {E::unknown, "unknown"}, {E::pending, "pending"}, {E::accepted, "accepted"},
        {E::declined, "declined"}, {E::tentative, "tentative"}, {E::delegated, "delegated"},
        {E::completed, "completed"}, {E::inProcess, "in_process"},
    }};
};

template <>
constexpr std::optional<MeetingCalendarType> fromRawValue<MeetingCalendarType>(std::string_view raw) {
    return caseWithRawValue<MeetingCalendarType>(raw);
}
template <>
constexpr std::optional<MeetingCalendarSourceType> fromRawValue<MeetingCalendarSourceType>(std::string_view raw) {
    return caseWithRawValue<MeetingCalendarSourceType>(raw);
}
template <>
constexpr std::optional<MeetingCalendarEventStatus> fromRawValue<MeetingCalendarEventStatus>(std::string_view raw) {
    return caseWithRawValue<MeetingCalendarEventStatus>(raw);
}
template <>
constexpr std::optional<MeetingCalendarEventAvailability> fromRawValue<MeetingCalendarEventAvailability>(
    std::string_view raw) {
    return caseWithRawValue<MeetingCalendarEventAvailability>(raw);
}
template <>
constexpr std::optional<MeetingCalendarParticipantRole> fromRawValue<MeetingCalendarParticipantRole>(
    std::string_view raw) {
    return caseWithRawValue<MeetingCalendarParticipantRole>(raw);
}
template <>
constexpr std::optional<MeetingCalendarParticipantType> fromRawValue<MeetingCalendarParticipantType>(
    std::string_view raw) {
    return caseWithRawValue<MeetingCalendarParticipantType>(raw);
}
template <>
constexpr std::optional<MeetingCalendarParticipantStatus> fromRawValue<MeetingCalendarParticipantStatus>(
    std::string_view raw) {
    return caseWithRawValue<MeetingCalendarParticipantStatus>(raw);
}

}  // namespace tandrel
