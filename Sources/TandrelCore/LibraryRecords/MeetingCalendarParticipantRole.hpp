#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// An invitee's role. Its raw values are also the only texts the library's calendar tables accept.
enum class MeetingCalendarParticipantRole { unknown, required, optional, chair, nonParticipant };

template <>
struct RawValueCases<MeetingCalendarParticipantRole> {
    using E = MeetingCalendarParticipantRole;
    static constexpr std::array<std::pair<E, std::string_view>, 5> table{{
        {E::unknown, "unknown"}, {E::required, "required"}, {E::optional, "optional"},
        {E::chair, "chair"}, {E::nonParticipant, "non_participant"},
    }};
};

template <>
constexpr std::optional<MeetingCalendarParticipantRole> fromRawValue<MeetingCalendarParticipantRole>(
    std::string_view raw) {
    return caseWithRawValue<MeetingCalendarParticipantRole>(raw);
}

}  // namespace tandrel
