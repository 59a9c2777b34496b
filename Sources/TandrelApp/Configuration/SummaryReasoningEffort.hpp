#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// How hard a cloud model reasons; stored as its text, with the empty string for `auto`.
enum class SummaryReasoningEffort { automatic, low, medium, high, xhigh, max };

template <>
struct RawValueCases<SummaryReasoningEffort> {
    static constexpr RawValueTable<SummaryReasoningEffort, 6> table{{
        {SummaryReasoningEffort::automatic, "auto"},
        {SummaryReasoningEffort::low, "low"},
        {SummaryReasoningEffort::medium, "medium"},
        {SummaryReasoningEffort::high, "high"},
        {SummaryReasoningEffort::xhigh, "xhigh"},
        {SummaryReasoningEffort::max, "max"},
    }};
};

inline constexpr auto allSummaryReasoningEffortCases = allCases<SummaryReasoningEffort>();

// Exactly one of the listed texts; any other text gives nothing.
template <>
constexpr std::optional<SummaryReasoningEffort> fromRawValue<SummaryReasoningEffort>(std::string_view raw)
{
    return caseWithRawValue<SummaryReasoningEffort>(raw);
}

// The menu's labels: "Auto (default)", "Low", "Medium", "High", "X-High", "Max".
std::string_view reasoningEffortLabel(SummaryReasoningEffort effort);
// What a reasoning menu shows for a stored value: trimmed and lower-cased it names an effort;
// anything else, the empty string included, shows as `automatic`.
SummaryReasoningEffort displayedReasoningEffort(const std::string& stored);
// The value sent on the wire for a request to `model`: none for `automatic`; `max` only for a
// model that accepts it, "xhigh" otherwise.
std::optional<std::string> reasoningEffortWireValue(SummaryReasoningEffort effort, std::string_view model);
// Whether `model` accepts the effort "max": every model except the "gpt-" models before 5.6.
bool supportsMaxReasoningEffort(std::string_view model);
// What a reasoning menu stores for a pick: the lower-case text, the empty string for `automatic`.
std::string storedReasoningEffort(SummaryReasoningEffort effort);

}  // namespace tandrel
