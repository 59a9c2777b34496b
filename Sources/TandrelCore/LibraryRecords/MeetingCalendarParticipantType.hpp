#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// What an invitee is. Its raw values are also the only texts the library's calendar tables accept.
enum class MeetingCalendarParticipantType { unknown, person, room, resource, group };

template <>
struct RawValueCases<MeetingCalendarParticipantType> {
    using E = MeetingCalendarParticipantType;
    static constexpr std::array<std::pair<E, std::string_view>, 5> table{{
        {E::unknown, "unknown"}, {E::person, "person"}, {E::room, "room"},
        {E::resource, "resource"}, {E::group, "group"},
    }};
};

template <>
constexpr std::optional<MeetingCalendarParticipantType> fromRawValue<MeetingCalendarParticipantType>(
    std::string_view raw) {
    return caseWithRawValue<MeetingCalendarParticipantType>(raw);
}

}  // namespace tandrel
