#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// An invitee's answer. Its raw values are also the only texts the library's calendar tables accept.
enum class MeetingCalendarParticipantStatus {
    unknown, pending, accepted, declined, tentative, delegated, completed, inProcess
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
constexpr std::optional<MeetingCalendarParticipantStatus> fromRawValue<MeetingCalendarParticipantStatus>(
    std::string_view raw) {
    return caseWithRawValue<MeetingCalendarParticipantStatus>(raw);
}

}  // namespace tandrel
