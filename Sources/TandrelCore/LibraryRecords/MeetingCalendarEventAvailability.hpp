#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// How the event blocks the user's time. Its raw values are also the only texts the library's calendar tables
// accept.
enum class MeetingCalendarEventAvailability { notSupported, busy, free, tentative, unavailable, unknown };

template <>
struct RawValueCases<MeetingCalendarEventAvailability> {
    using E = MeetingCalendarEventAvailability;
    static constexpr std::array<std::pair<E, std::string_view>, 6> table{{
        {E::notSupported, "not_supported"}, {E::busy, "busy"}, {E::free, "free"},
        {E::tentative, "tentative"}, {E::unavailable, "unavailable"}, {E::unknown, "unknown"},
    }};
};

template <>
constexpr std::optional<MeetingCalendarEventAvailability> fromRawValue<MeetingCalendarEventAvailability>(
    std::string_view raw) {
    return caseWithRawValue<MeetingCalendarEventAvailability>(raw);
}

}  // namespace tandrel
