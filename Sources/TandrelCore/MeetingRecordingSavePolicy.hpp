#pragma once

#include <optional>
#include <string_view>

namespace tandrel {

// What happens to a meeting's recording when it stops.
enum class MeetingRecordingSavePolicy { never, prompt, always };

constexpr std::string_view rawValue(MeetingRecordingSavePolicy value) {
    switch (value) {
        case MeetingRecordingSavePolicy::never: return "never";
        case MeetingRecordingSavePolicy::prompt: return "prompt";
        case MeetingRecordingSavePolicy::always: return "always";
    }
    return {};
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// The case whose raw text is exactly `raw` (case-sensitive); absent for any other text.
template <>
constexpr std::optional<MeetingRecordingSavePolicy> fromRawValue<MeetingRecordingSavePolicy>(std::string_view raw) {
    if (raw == "never") return MeetingRecordingSavePolicy::never;
    if (raw == "prompt") return MeetingRecordingSavePolicy::prompt;
    if (raw == "always") return MeetingRecordingSavePolicy::always;
    return std::nullopt;
}

}  // namespace tandrel
