#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// The kind of account (source) that holds the calendar. Its raw values are also the only texts the library's
// calendar tables accept.
enum class MeetingCalendarSourceType { local, exchange, calDAV, mobileMe, subscribed, birthdays, unknown };

template <>
struct RawValueCases<MeetingCalendarSourceType> {
    using E = MeetingCalendarSourceType;
    static constexpr std::array<std::pair<E, std::string_view>, 7> table{{
        {E::local, "local"}, {E::exchange, "exchange"}, {E::calDAV, "caldav"}, {E::mobileMe, "mobile_me"},
        {E::subscribed, "subscribed"}, {E::birthdays, "birthdays"}, {E::unknown, "unknown"},
    }};
};

template <>
constexpr std::optional<MeetingCalendarSourceType> fromRawValue<MeetingCalendarSourceType>(std::string_view raw) {
    return caseWithRawValue<MeetingCalendarSourceType>(raw);
}

}  // namespace tandrel
