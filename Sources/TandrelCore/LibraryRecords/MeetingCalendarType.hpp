#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// The kind of calendar. Its raw values are also the only texts the library's calendar tables accept.
enum class MeetingCalendarType { local, calDAV, exchange, subscription, birthday, unknown };

template <>
struct RawValueCases<MeetingCalendarType> {
    using E = MeetingCalendarType;
    static constexpr std::array<std::pair<E, std::string_view>, 6> table{{
        {E::local, "local"}, {E::calDAV, "caldav"}, {E::exchange, "exchange"},
        {E::subscription, "subscription"}, {E::birthday, "birthday"}, {E::unknown, "unknown"},
    }};
};

template <>
constexpr std::optional<MeetingCalendarType> fromRawValue<MeetingCalendarType>(std::string_view raw) {
    return caseWithRawValue<MeetingCalendarType>(raw);
}

}  // namespace tandrel
