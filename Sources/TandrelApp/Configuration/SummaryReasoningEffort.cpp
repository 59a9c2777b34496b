#include "TandrelApp/Configuration/SummaryReasoningEffort.hpp"

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

std::string_view reasoningEffortLabel(SummaryReasoningEffort effort)
{
    switch (effort) {
    case SummaryReasoningEffort::automatic:
        return "Auto (default)";
    case SummaryReasoningEffort::low:
        return "Low";
    case SummaryReasoningEffort::medium:
        return "Medium";
    case SummaryReasoningEffort::high:
        return "High";
    case SummaryReasoningEffort::xhigh:
        return "X-High";
    case SummaryReasoningEffort::max:
        return "Max";
    }
    return "Auto (default)";
}

SummaryReasoningEffort displayedReasoningEffort(const std::string& stored)
{
    return fromRawValue<SummaryReasoningEffort>(asciiLowercased(trimmedWhitespace(stored)))
        .value_or(SummaryReasoningEffort::automatic);
}

std::string storedReasoningEffort(SummaryReasoningEffort effort)
{
    // "auto" is never stored: the empty string stands for the automatic effort.
    return effort == SummaryReasoningEffort::automatic ? std::string() : std::string(rawValue(effort));
}

}  // namespace tandrel
