#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// Light, dark or the system's appearance; stored as its text.
enum class AppearancePreference { system, light, dark };

template <>
struct RawValueCases<AppearancePreference> {
    static constexpr RawValueTable<AppearancePreference, 3> table{{
        {AppearancePreference::system, "system"},
        {AppearancePreference::light, "light"},
        {AppearancePreference::dark, "dark"},
    }};
};

inline constexpr auto allAppearancePreferenceCases = allCases<AppearancePreference>();

// Exactly one of the listed texts; any other text gives nothing.
template <>
constexpr std::optional<AppearancePreference> fromRawValue<AppearancePreference>(std::string_view raw) {
    return caseWithRawValue<AppearancePreference>(raw);
}

}  // namespace tandrel
