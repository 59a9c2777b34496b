#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tandrel {

// A kind of data that a sharing consent covers; stored as its text.
enum class EgressDataClass { meetingTranscript, meetingNotesAndMetadata, meetingVisualContext, computerUseCommand, computerUseWindowIdentity, computerUseAccessibility, computerUseSelectedText, computerUseScreenshot, computerUseOutcomeMetadata };

inline constexpr std::array<EgressDataClass, 9> allEgressDataClassCases = {EgressDataClass::meetingTranscript, EgressDataClass::meetingNotesAndMetadata, EgressDataClass::meetingVisualContext, EgressDataClass::computerUseCommand, EgressDataClass::computerUseWindowIdentity, EgressDataClass::computerUseAccessibility, EgressDataClass::computerUseSelectedText, EgressDataClass::computerUseScreenshot, EgressDataClass::computerUseOutcomeMetadata};

constexpr std::string_view rawValue(EgressDataClass value) {
    switch (value) {
        case EgressDataClass::meetingTranscript: return "meeting_transcript";
        case EgressDataClass::meetingNotesAndMetadata: return "meeting_notes_and_metadata";
        case EgressDataClass::meetingVisualContext: return "meeting_visual_context";
        case EgressDataClass::computerUseCommand: return "computer_use_command";
        case EgressDataClass::computerUseWindowIdentity: return "computer_use_window_identity";
        case EgressDataClass::computerUseAccessibility: return "computer_use_accessibility";
        case EgressDataClass::computerUseSelectedText: return "computer_use_selected_text";
        case EgressDataClass::computerUseScreenshot: return "computer_use_screenshot";
        case EgressDataClass::computerUseOutcomeMetadata: return "computer_use_outcome_metadata";
    }
    return "";
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// Exactly one of the listed texts; any other text gives nothing.
template <>
constexpr std::optional<EgressDataClass> fromRawValue<EgressDataClass>(std::string_view raw) {
    for (auto value : allEgressDataClassCases) {
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
