#pragma once

#include <optional>
#include <set>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// What started a piece of language-model work on a meeting.
enum class MeetingProcessingTrigger {
    liveStop,
    uiImport,
    apiImport,
    reTranscribe,
    transcriptEdit,
    manualGenerate,
    manualApplyTemplate,
    manualCleanup,
    manualRename,
};

template <>
struct RawValueCases<MeetingProcessingTrigger> {
    static constexpr RawValueTable<MeetingProcessingTrigger, 9> table{{
        {MeetingProcessingTrigger::liveStop, "live_stop"},
        {MeetingProcessingTrigger::uiImport, "ui_import"},
        {MeetingProcessingTrigger::apiImport, "api_import"},
        {MeetingProcessingTrigger::reTranscribe, "re_transcribe"},
        {MeetingProcessingTrigger::transcriptEdit, "transcript_edit"},
        {MeetingProcessingTrigger::manualGenerate, "manual_generate"},
        {MeetingProcessingTrigger::manualApplyTemplate, "manual_apply_template"},
        {MeetingProcessingTrigger::manualCleanup, "manual_cleanup"},
        {MeetingProcessingTrigger::manualRename, "manual_rename"},
    }};
};

// The four user actions on a saved meeting; every other trigger is automatic.
constexpr bool isManual(MeetingProcessingTrigger trigger) {
    return trigger == MeetingProcessingTrigger::manualGenerate || trigger == MeetingProcessingTrigger::manualApplyTemplate ||
           trigger == MeetingProcessingTrigger::manualCleanup || trigger == MeetingProcessingTrigger::manualRename;
}

enum class MeetingProcessingOperation { title, summary, cleanup, speakerInference };

template <>
struct RawValueCases<MeetingProcessingOperation> {
    static constexpr RawValueTable<MeetingProcessingOperation, 4> table{{
        {MeetingProcessingOperation::title, "title"},
        {MeetingProcessingOperation::summary, "summary"},
        {MeetingProcessingOperation::cleanup, "cleanup"},
        {MeetingProcessingOperation::speakerInference, "speaker_inference"},
    }};
};

// The kinds of meeting content a request carries.
enum class MeetingProcessingDataClass { transcript, existingNotes, manualNotes, visualContext, calendarAttendees };

template <>
struct RawValueCases<MeetingProcessingDataClass> {
    static constexpr RawValueTable<MeetingProcessingDataClass, 5> table{{
        {MeetingProcessingDataClass::transcript, "transcript"},
        {MeetingProcessingDataClass::existingNotes, "existing_notes"},
        {MeetingProcessingDataClass::manualNotes, "manual_notes"},
        {MeetingProcessingDataClass::visualContext, "visual_context"},
        {MeetingProcessingDataClass::calendarAttendees, "calendar_attendees"},
    }};
};

enum class MeetingProcessingDenialReason {
    automaticProcessingOff,
    destinationNotProvenLocal,
    invalidManualOperation,
    transcriptConsentRequired,
    visualContextConsentRequired,
};

template <>
struct RawValueCases<MeetingProcessingDenialReason> {
    static constexpr RawValueTable<MeetingProcessingDenialReason, 5> table{{
        {MeetingProcessingDenialReason::automaticProcessingOff, "automatic_processing_off"},
        {MeetingProcessingDenialReason::destinationNotProvenLocal, "destination_not_proven_local"},
        {MeetingProcessingDenialReason::invalidManualOperation, "invalid_manual_operation"},
        {MeetingProcessingDenialReason::transcriptConsentRequired, "transcript_consent_required"},
        {MeetingProcessingDenialReason::visualContextConsentRequired, "visual_context_consent_required"},
    }};
};

// Exactly the listed tokens (letter case counts); nothing for any other text.
template <>
constexpr std::optional<MeetingProcessingTrigger> fromRawValue<MeetingProcessingTrigger>(std::string_view raw) {
    return caseWithRawValue<MeetingProcessingTrigger>(raw);
}
template <>
constexpr std::optional<MeetingProcessingOperation> fromRawValue<MeetingProcessingOperation>(std::string_view raw) {
    return caseWithRawValue<MeetingProcessingOperation>(raw);
}
template <>
constexpr std::optional<MeetingProcessingDataClass> fromRawValue<MeetingProcessingDataClass>(std::string_view raw) {
    return caseWithRawValue<MeetingProcessingDataClass>(raw);
}
template <>
constexpr std::optional<MeetingProcessingDenialReason> fromRawValue<MeetingProcessingDenialReason>(std::string_view raw) {
    return caseWithRawValue<MeetingProcessingDenialReason>(raw);
}

// What a piece of language-model work on a meeting asks for. Plain value.
struct MeetingProcessingRequest {
    MeetingProcessingTrigger trigger = MeetingProcessingTrigger::liveStop;
    MeetingProcessingOperation operation = MeetingProcessingOperation::summary;
    std::set<MeetingProcessingDataClass> dataClasses;

    bool operator==(const MeetingProcessingRequest&) const = default;
};

}  // namespace tandrel
