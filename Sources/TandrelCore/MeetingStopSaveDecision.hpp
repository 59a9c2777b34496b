#pragma once

#include <optional>
#include <string_view>

namespace tandrel {

// Whether a stopped meeting keeps its retained recording as its saved recording.
enum class MeetingStopSaveDecision { save, discard };

constexpr std::string_view rawValue(MeetingStopSaveDecision value) {
    switch (value) {
        case MeetingStopSaveDecision::save: return "save";
        case MeetingStopSaveDecision::discard: return "discard";
    }
    return {};
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// The case whose raw text is exactly `raw` (case-sensitive); absent for any other text.
template <>
constexpr std::optional<MeetingStopSaveDecision> fromRawValue<MeetingStopSaveDecision>(std::string_view raw) {
    if (raw == "save") return MeetingStopSaveDecision::save;
    if (raw == "discard") return MeetingStopSaveDecision::discard;
    return std::nullopt;
}

}  // namespace tandrel
