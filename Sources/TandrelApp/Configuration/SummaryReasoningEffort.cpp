#include "TandrelApp/Configuration/SummaryReasoningEffort.hpp"

#include <vector>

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

std::optional<std::string> reasoningEffortWireValue(SummaryReasoningEffort effort, std::string_view model)
{
    if (effort == SummaryReasoningEffort::automatic) {
        return std::nullopt;
    }
    if (effort == SummaryReasoningEffort::max && !supportsMaxReasoningEffort(model)) {
        return std::string(rawValue(SummaryReasoningEffort::xhigh));
    }
    return std::string(rawValue(effort));
}

bool supportsMaxReasoningEffort(std::string_view model)
{
    const std::string id = asciiLowercased(trimmedWhitespace(model));
    constexpr std::string_view prefix = "gpt-";
    if (id.rfind(prefix, 0) != 0) {
        return true;
    }
    const std::string rest = id.substr(prefix.size());
    const std::size_t runEnd = rest.find_first_not_of("0123456789.");
    const std::string run = rest.substr(0, runEnd);
    std::vector<long> versions;
    std::size_t start = 0;
    while (start <= run.size()) {
        const std::size_t dot = run.find('.', start);
        const std::string piece = run.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!piece.empty() && piece.size() <= 9) {
            versions.push_back(std::stol(piece));
        }
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    if (versions.empty()) {
        return true;
    }
    const long major = versions[0];
    const long minor = versions.size() > 1 ? versions[1] : 0;
    return major > 5 || (major == 5 && minor > 5);
}

}  // namespace tandrel
