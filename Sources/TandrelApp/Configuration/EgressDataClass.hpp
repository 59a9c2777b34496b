#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// A kind of data that a sharing consent covers; stored as its text.
enum class EgressDataClass { meetingTranscript, meetingNotesAndMetadata, meetingVisualContext, computerUseCommand, computerUseWindowIdentity, computerUseAccessibility, computerUseSelectedText, computerUseScreenshot, computerUseOutcomeMetadata };

template <>
struct RawValueCases<EgressDataClass> {
    static constexpr RawValueTable<EgressDataClass, 9> table{{
        {EgressDataClass::meetingTranscript, "meeting_transcript"},
        {EgressDataClass::meetingNotesAndMetadata, "meeting_notes_and_metadata"},
        {EgressDataClass::meetingVisualContext, "meeting_visual_context"},
        {EgressDataClass::computerUseCommand, "computer_use_command"},
        {EgressDataClass::computerUseWindowIdentity, "computer_use_window_identity"},
        {EgressDataClass::computerUseAccessibility, "computer_use_accessibility"},
        {EgressDataClass::computerUseSelectedText, "computer_use_selected_text"},
        {EgressDataClass::computerUseScreenshot, "computer_use_screenshot"},
        {EgressDataClass::computerUseOutcomeMetadata, "computer_use_outcome_metadata"},
    }};
};

inline constexpr auto allEgressDataClassCases = allCases<EgressDataClass>();

// Exactly one of the listed texts; any other text gives nothing.
template <>
constexpr std::optional<EgressDataClass> fromRawValue<EgressDataClass>(std::string_view raw) {
    return caseWithRawValue<EgressDataClass>(raw);
}

}  // namespace tandrel
