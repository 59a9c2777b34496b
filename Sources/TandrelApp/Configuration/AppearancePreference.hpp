#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tandrel {

// Light, dark or the system's appearance; stored as its text.
enum class AppearancePreference { system, light, dark };

inline constexpr std::array<AppearancePreference, 3> allAppearancePreferenceCases = {AppearancePreference::system, AppearancePreference::light, AppearancePreference::dark};

constexpr std::string_view rawValue(AppearancePreference value) {
    switch (value) {
        case AppearancePreference::system: return "system";
        case AppearancePreference::light: return "light";
        case AppearancePreference::dark: return "dark";
    }
    return "";
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// Exactly one of the listed texts; any other text gives nothing.
template <>
constexpr std::optional<AppearancePreference> fromRawValue<AppearancePreference>(std::string_view raw) {
    for (auto value : allAppearancePreferenceCases) {
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
