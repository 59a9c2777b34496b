#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tandrel {

// Where the floating recording indicator sits; `custom` uses the stored origin. Stored as its text.
enum class IndicatorAnchor { topLeading, topCenter, topTrailing, midLeading, midTrailing, bottomLeading, bottomCenter, bottomTrailing, custom };

inline constexpr std::array<IndicatorAnchor, 9> allIndicatorAnchorCases = {IndicatorAnchor::topLeading, IndicatorAnchor::topCenter, IndicatorAnchor::topTrailing, IndicatorAnchor::midLeading, IndicatorAnchor::midTrailing, IndicatorAnchor::bottomLeading, IndicatorAnchor::bottomCenter, IndicatorAnchor::bottomTrailing, IndicatorAnchor::custom};

constexpr std::string_view rawValue(IndicatorAnchor value) {
    switch (value) {
        case IndicatorAnchor::topLeading: return "top_leading";
        case IndicatorAnchor::topCenter: return "top_center";
        case IndicatorAnchor::topTrailing: return "top_trailing";
        case IndicatorAnchor::midLeading: return "mid_leading";
        case IndicatorAnchor::midTrailing: return "mid_trailing";
        case IndicatorAnchor::bottomLeading: return "bottom_leading";
        case IndicatorAnchor::bottomCenter: return "bottom_center";
        case IndicatorAnchor::bottomTrailing: return "bottom_trailing";
        case IndicatorAnchor::custom: return "custom";
    }
    return "";
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// Exactly one of the listed texts; any other text gives nothing.
template <>
constexpr std::optional<IndicatorAnchor> fromRawValue<IndicatorAnchor>(std::string_view raw) {
    for (auto value : allIndicatorAnchorCases) {
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
