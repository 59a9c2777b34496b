#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"
#include "TandrelCore/LibraryRecords/MeetingSource.hpp"
#include "TandrelCore/LibraryRecords/MeetingStatus.hpp"
#include "TandrelCore/LibraryRecords/MeetingTemplateKind.hpp"

namespace tandrel {

// What a meeting's notes document is.
enum class MeetingNotesState { missing, rawTranscriptFallback, structuredNotes };

template <>
struct RawValueCases<MeetingNotesState> {
    static constexpr RawValueTable<MeetingNotesState, 3> table{{
        {MeetingNotesState::missing, "missing"},
        {MeetingNotesState::rawTranscriptFallback, "raw_transcript_fallback"},
        {MeetingNotesState::structuredNotes, "structured_notes"},
    }};
};

template <>
constexpr std::optional<MeetingNotesState> fromRawValue<MeetingNotesState>(std::string_view raw) {
    return caseWithRawValue<MeetingNotesState>(raw);
}

// One row of the meetings table. The record has no end time: the store writes it but never reads it.
struct MeetingRecord {
    std::int64_t id;
    std::string title;
    std::string startTime;
    double durationSeconds;
    std::string rawTranscript;
    std::string formattedNotes;
    std::int32_t wordCount;
    std::optional<std::int64_t> folderID;
    std::optional<std::string> calendarEventID;
    std::optional<std::string> micAudioPath;
    std::optional<std::string> systemAudioPath;
    std::optional<std::string> savedRecordingPath;
    MeetingStatus status;
    std::string manualNotes;
    std::optional<std::string> selectedTemplateID;
    std::optional<std::string> selectedTemplateName;
    std::optional<MeetingTemplateKind> selectedTemplateKind;
    std::optional<std::string> selectedTemplatePrompt;
    MeetingSource source;
    std::string createdAt;
    std::optional<std::string> cleanedTranscript;

    bool operator==(const MeetingRecord&) const = default;

    MeetingNotesState notesState() const;
    // The template identifier without surrounding white space; "auto" when absent or blank.
    std::string appliedTemplateID() const;
    // The template name without surrounding white space; "Auto" when absent or blank.
    std::string appliedTemplateName() const;
    MeetingTemplateKind appliedTemplateKind() const {
        return selectedTemplateKind.value_or(MeetingTemplateKind::automatic);
    }
};

// The JSON form keyed by the field names, in field order; absent optionals are left out. Decoding is
// strict for the core fields and tolerant for status, manual notes, source and creation time; a
// failure throws nlohmann::json::exception.
nlohmann::ordered_json toJSON(const MeetingRecord& meeting);
MeetingRecord meetingRecordFromJSON(const nlohmann::json& json);

}  // namespace tandrel
