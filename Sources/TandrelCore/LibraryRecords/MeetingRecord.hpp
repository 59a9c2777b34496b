#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "TandrelCore/LibraryRecords/MeetingStatus.hpp"
#include "TandrelCore/LibraryRecords/MeetingTemplateKind.hpp"
#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// How a meeting came into the library.
enum class MeetingSource { meeting, audioImport };

constexpr std::string_view rawValue(MeetingSource source) {
    return source == MeetingSource::audioImport ? "audio_import" : "meeting";
}

template <>
constexpr std::optional<MeetingSource> fromRawValue<MeetingSource>(std::string_view raw) {
    if (raw == "meeting") return MeetingSource::meeting;
    if (raw == "audio_import") return MeetingSource::audioImport;
    return std::nullopt;
}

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

// One row of the meeting folders table.
struct MeetingFolder {
    std::int64_t id;
    std::string name;
    std::string createdAt;
    bool operator==(const MeetingFolder&) const = default;
};

// Totals over the finished meetings.
struct MeetingStats {
    std::int64_t totalWords;
    std::int64_t totalMeetings;
    double averageWPM;
    bool operator==(const MeetingStats&) const = default;
};

// One line of a live transcript handed to the store while a meeting records.
struct LiveTranscriptCheckpointEntry {
    std::string timestampLabel;
    std::string speaker;
    double startSeconds;
    double endSeconds;
    std::string text;
    bool operator==(const LiveTranscriptCheckpointEntry&) const = default;
};

// JSON forms keyed by the field names, in field order; absent optionals are left out. Decoding of a
// meeting is strict for its core fields and tolerant for status, manual notes, source and creation
// time; folders and statistics decode strictly. Decoding failures throw nlohmann::json::exception.
nlohmann::ordered_json toJSON(const MeetingRecord& meeting);
nlohmann::ordered_json toJSON(const MeetingFolder& folder);
nlohmann::ordered_json toJSON(const MeetingStats& stats);
MeetingRecord meetingRecordFromJSON(const nlohmann::json& json);
MeetingFolder meetingFolderFromJSON(const nlohmann::json& json);
MeetingStats meetingStatsFromJSON(const nlohmann::json& json);

}  // namespace tandrel
