#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// The status of the event. Its raw values are also the only texts the library's calendar tables accept.
enum class MeetingCalendarEventStatus { none, confirmed, tentative, canceled, unknown };

template <>
struct RawValueCases<MeetingCalendarEventStatus> {
    using E = MeetingCalendarEventStatus;
    static constexpr std::array<std::pair<E, std::string_view>, 5> table{{
        {E::none, "none"}, {E::confirmed, "confirmed"}, {E::tentative, "tentative"},
        {E::canceled, "canceled"}, {E::unknown, "unknown"},
    }};
};

template <>
constexpr std::optional<MeetingCalendarEventStatus> fromRawValue<MeetingCalendarEventStatus>(std::string_view raw) {
    return caseWithRawValue<MeetingCalendarEventStatus>(raw);
}

}  // namespace tandrel
