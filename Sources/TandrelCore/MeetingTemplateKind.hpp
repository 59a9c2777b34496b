#pragma once

#include <optional>
#include <string_view>

namespace tandrel {

// The kind of a meeting template. The automatic kind is stored as "auto" (a keyword in C++).
enum class MeetingTemplateKind { automatic, builtin, custom };

constexpr std::string_view rawValue(MeetingTemplateKind value) {
    switch (value) {
        case MeetingTemplateKind::automatic: return "auto";
        case MeetingTemplateKind::builtin: return "builtin";
        case MeetingTemplateKind::custom: return "custom";
    }
    return {};
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// The case whose raw text is exactly `raw` (case-sensitive); absent for any other text.
template <>
constexpr std::optional<MeetingTemplateKind> fromRawValue<MeetingTemplateKind>(std::string_view raw) {
    if (raw == "auto") return MeetingTemplateKind::automatic;
    if (raw == "builtin") return MeetingTemplateKind::builtin;
    if (raw == "custom") return MeetingTemplateKind::custom;
    return std::nullopt;
}

}  // namespace tandrel
