#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tandrel {

// The state of the dictation engine; exists only at run time.
enum class DictationState { idle, preparing, recording, transcribing };

inline constexpr std::array<DictationState, 4> allDictationStateCases = {DictationState::idle, DictationState::preparing, DictationState::recording, DictationState::transcribing};

constexpr std::string_view rawValue(DictationState value) {
    switch (value) {
        case DictationState::idle: return "idle";
        case DictationState::preparing: return "preparing";
        case DictationState::recording: return "recording";
        case DictationState::transcribing: return "transcribing";
    }
    return "";
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// Exactly one of the listed texts; any other text gives nothing.
template <>
constexpr std::optional<DictationState> fromRawValue<DictationState>(std::string_view raw) {
    for (auto value : allDictationStateCases) {
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
