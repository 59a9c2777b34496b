#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// Where the floating recording indicator sits; `custom` uses the stored origin. Stored as its text.
enum class IndicatorAnchor { topLeading, topCenter, topTrailing, midLeading, midTrailing, bottomLeading, bottomCenter, bottomTrailing, custom };

template <>
struct RawValueCases<IndicatorAnchor> {
    static constexpr RawValueTable<IndicatorAnchor, 9> table{{
        {IndicatorAnchor::topLeading, "top_leading"},
        {IndicatorAnchor::topCenter, "top_center"},
        {IndicatorAnchor::topTrailing, "top_trailing"},
        {IndicatorAnchor::midLeading, "mid_leading"},
        {IndicatorAnchor::midTrailing, "mid_trailing"},
        {IndicatorAnchor::bottomLeading, "bottom_leading"},
        {IndicatorAnchor::bottomCenter, "bottom_center"},
        {IndicatorAnchor::bottomTrailing, "bottom_trailing"},
        {IndicatorAnchor::custom, "custom"},
    }};
};

inline constexpr auto allIndicatorAnchorCases = allCases<IndicatorAnchor>();

// Exactly one of the listed texts; any other text gives nothing.
template <>
constexpr std::optional<IndicatorAnchor> fromRawValue<IndicatorAnchor>(std::string_view raw) {
    return caseWithRawValue<IndicatorAnchor>(raw);
}

}  // namespace tandrel
