#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// Where a speaker name suggestion came from; stored as its raw text.
enum class SpeakerSuggestionSource { calendar, llm, ui };

template <>
struct RawValueCases<SpeakerSuggestionSource> {
    static constexpr RawValueTable<SpeakerSuggestionSource, 3> table{{
        {SpeakerSuggestionSource::calendar, "calendar"},
        {SpeakerSuggestionSource::llm, "llm"},
        {SpeakerSuggestionSource::ui, "ui"},
    }};
};

inline constexpr auto allSpeakerSuggestionSources = allCases<SpeakerSuggestionSource>();

// Exact, case-sensitive match of the raw text.
template <>
constexpr std::optional<SpeakerSuggestionSource> fromRawValue<SpeakerSuggestionSource>(std::string_view raw) {
    return caseWithRawValue<SpeakerSuggestionSource>(raw);
}

}  // namespace tandrel
