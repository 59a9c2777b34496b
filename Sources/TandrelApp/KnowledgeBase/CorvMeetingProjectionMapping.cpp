#include "TandrelApp/KnowledgeBase/CorvMeetingProjectionMapping.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "TandrelCore/Foundation/ISO8601DateText.hpp"

namespace tandrel {

namespace {

// Whole seconds, halves away from zero; none for a length no 64-bit count holds.
std::optional<std::int64_t> corvWholeSeconds(double seconds) {
    const double rounded = std::round(seconds);
    if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

std::optional<std::string> corvNotesMarkdown(const MeetingRecord& record) {
    const std::string& formatted = record.formattedNotes;
    const std::string& manual = record.manualNotes;
    std::string notes = manual.empty() ? formatted : formatted.empty() ? manual : formatted + "\n\n## Manual notes\n\n" + manual;
    return notes.empty() ? std::nullopt : std::optional<std::string>(std::move(notes));
}

}  // namespace

std::optional<CorvProjectableMeeting> corvProjectable(const MeetingRecord& record) {
    if (record.status != MeetingStatus::completed && record.status != MeetingStatus::noteOnly) {
        return std::nullopt;
    }
    CorvProjectableMeeting meeting;
    meeting.externalId = "velloro-meeting-" + std::to_string(record.id);
    meeting.title = record.title;
    meeting.startedAt = parseISO8601(record.startTime);
    meeting.durationSeconds = corvWholeSeconds(record.durationSeconds);
    // An end needs a start and a length that is a number.
    if (meeting.startedAt && std::isfinite(record.durationSeconds)) {
        meeting.endedAt = *meeting.startedAt + std::chrono::duration<double>(record.durationSeconds);
    }
    meeting.status = record.status == MeetingStatus::completed ? "completed" : "note_only";
    meeting.source = record.source == MeetingSource::audioImport ? "audio_import" : "meeting";
    meeting.wordCount = record.wordCount;
    meeting.calendarEventKey = record.calendarEventID;
    meeting.notesMarkdown = corvNotesMarkdown(record);
    if (record.cleanedTranscript && !record.cleanedTranscript->empty()) {
        meeting.transcriptMarkdown = record.cleanedTranscript;
    } else if (!record.rawTranscript.empty()) {
        meeting.transcriptMarkdown = record.rawTranscript;
    }
    return meeting;
}

}  // namespace tandrel
