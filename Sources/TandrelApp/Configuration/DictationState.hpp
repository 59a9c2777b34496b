#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// The state of the dictation engine; exists only at run time.
enum class DictationState { idle, preparing, recording, transcribing };

template <>
struct RawValueCases<DictationState> {
    static constexpr RawValueTable<DictationState, 4> table{{
        {DictationState::idle, "idle"},
        {DictationState::preparing, "preparing"},
        {DictationState::recording, "recording"},
        {DictationState::transcribing, "transcribing"},
    }};
};

inline constexpr auto allDictationStateCases = allCases<DictationState>();

// Exactly one of the listed texts; any other text gives nothing.
template <>
constexpr std::optional<DictationState> fromRawValue<DictationState>(std::string_view raw) {
    return caseWithRawValue<DictationState>(raw);
}

}  // namespace tandrel
