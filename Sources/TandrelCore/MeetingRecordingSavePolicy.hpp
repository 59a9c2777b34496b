#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tandrel {

// What happens to a meeting's recording when the meeting stops; stored as its raw text.
enum class MeetingRecordingSavePolicy { never, prompt, always };

inline constexpr std::array<MeetingRecordingSavePolicy, 3> allMeetingRecordingSavePolicies = {
    MeetingRecordingSavePolicy::never, MeetingRecordingSavePolicy::prompt, MeetingRecordingSavePolicy::always};

constexpr std::string_view rawValue(MeetingRecordingSavePolicy policy) {
    switch (policy) {
        case MeetingRecordingSavePolicy::never: return "never";
        case MeetingRecordingSavePolicy::prompt: return "prompt";
        case MeetingRecordingSavePolicy::always: return "always";
    }
    return "never";
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// Reading any other text gives nothing.
template <>
constexpr std::optional<MeetingRecordingSavePolicy> fromRawValue<MeetingRecordingSavePolicy>(std::string_view raw) {
    for (auto policy : allMeetingRecordingSavePolicies) {
        if (rawValue(policy) == raw) {
            return policy;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
