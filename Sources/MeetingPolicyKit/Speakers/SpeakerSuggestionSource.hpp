#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tandrel {

// Where a speaker name suggestion came from; stored as its raw text.
enum class SpeakerSuggestionSource { calendar, llm, ui };

inline constexpr std::array<SpeakerSuggestionSource, 3> allSpeakerSuggestionSources{
    SpeakerSuggestionSource::calendar, SpeakerSuggestionSource::llm, SpeakerSuggestionSource::ui};

constexpr std::string_view rawValue(SpeakerSuggestionSource source) {
    switch (source) {
        case SpeakerSuggestionSource::calendar: return "calendar";
        case SpeakerSuggestionSource::llm: return "llm";
        case SpeakerSuggestionSource::ui: return "ui";
    }
    return "ui";
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// Exact, case-sensitive match of the raw text.
template <>
constexpr std::optional<SpeakerSuggestionSource> fromRawValue<SpeakerSuggestionSource>(std::string_view raw) {
    for (SpeakerSuggestionSource source : allSpeakerSuggestionSources) {
        if (rawValue(source) == raw) {
            return source;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
