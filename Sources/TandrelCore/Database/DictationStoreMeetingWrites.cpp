#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionSnapshot.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"

namespace tandrel {

namespace {

double durationBetween(Date start, Date end) {
    const double seconds = secondsSince1970(end) - secondsSince1970(start);
    return seconds > 0 ? seconds : 0;
}

// Binds title, calendar event, start and end text, duration, transcript, notes and the three media
// paths at parameters 1 to 10, the order both meeting writes share.
void bindMeetingContent(SQLiteStatement& statement, const MeetingWriteValues& values) {
    statement.bindText(1, values.title);
    statement.bindOptionalText(2, values.calendarEventID);
    statement.bindText(3, iso8601Text(values.startTime));
    statement.bindText(4, iso8601Text(values.endTime));
    statement.bindDouble(5, durationBetween(values.startTime, values.endTime));
    statement.bindText(6, values.rawTranscript);
    statement.bindText(7, values.formattedNotes);
    statement.bindOptionalText(8, values.micAudioPath);
    statement.bindOptionalText(9, values.systemAudioPath);
    statement.bindOptionalText(10, values.savedRecordingPath);
}

// Binds the template id, name, kind and prompt from parameter `first` on.
void bindTemplateFields(SQLiteStatement& statement, int first, const std::optional<std::string>& id,
                        const std::optional<std::string>& name, const std::optional<MeetingTemplateKind>& kind,
                        const std::optional<std::string>& prompt) {
    statement.bindOptionalText(first, id);
    statement.bindOptionalText(first + 1, name);
    statement.bindOptionalText(first + 2, kind ? std::optional<std::string>(rawValue(*kind)) : std::nullopt);
    statement.bindOptionalText(first + 3, prompt);
}

void bindTemplateFields(SQLiteStatement& statement, int first, const MeetingWriteValues& values) {
    bindTemplateFields(statement, first, values.selectedTemplateID, values.selectedTemplateName,
                       values.selectedTemplateKind, values.selectedTemplatePrompt);
}

}  // namespace

std::int64_t DictationStore::insertMeeting(const MeetingWriteValues& values, MeetingSource source,
                                           const MeetingMediaDeletionSnapshot& retiredMedia) {
    return withDatabase([&](sqlite3* db) {
        return withImmediateTransaction(db, [&] {
            SQLiteStatement insert = SQLiteStatement::prepare(
                db,
                "INSERT INTO meetings\n(title, calendar_event_id, start_time, end_time, duration_seconds, "
                "raw_transcript, formatted_notes, mic_audio_path, system_audio_path, saved_recording_path, word_count, "
                "selected_template_id, selected_template_name, selected_template_kind, selected_template_prompt, "
                "source)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            bindMeetingContent(insert, values);
            insert.bindInt64(11, meetingWordCount(values.rawTranscript, ""));
            bindTemplateFields(insert, 12, values);
            insert.bindText(16, rawValue(source));
            insert.stepDone();
            const std::int64_t id = sqlite3_last_insert_rowid(db);
            enqueueRetiredMeetingMedia(retiredMedia, db);
            return id;
        });
    });
}

std::int64_t DictationStore::createLiveMeeting(std::string_view title, const std::optional<std::string>& calendarEventID,
                                               Date startTime, const std::optional<std::string>& selectedTemplateID,
                                               const std::optional<std::string>& selectedTemplateName,
                                               std::optional<MeetingTemplateKind> selectedTemplateKind,
                                               const std::optional<std::string>& selectedTemplatePrompt,
                                               const std::optional<MeetingCalendarContextSnapshot>& calendarContext) {
    if (calendarContext) {
        validateMeetingCalendarContext(*calendarContext);
    }
    return withDatabase([&](sqlite3* db) {
        return withImmediateTransaction(db, [&] {
            SQLiteStatement insert = SQLiteStatement::prepare(
                db,
                "INSERT INTO meetings\n(title, calendar_event_id, start_time, end_time, duration_seconds, "
                "raw_transcript, formatted_notes, mic_audio_path, system_audio_path, saved_recording_path, "
                "meeting_status, manual_notes, word_count, selected_template_id, selected_template_name, "
                "selected_template_kind, selected_template_prompt, source)\nVALUES (?, ?, ?, NULL, 0, '', '', NULL, "
                "NULL, NULL, ?, '', 0, ?, ?, ?, ?, 'meeting')");
            insert.bindText(1, title);
            insert.bindOptionalText(2, calendarEventID);
            insert.bindText(3, iso8601Text(startTime));
            insert.bindText(4, rawValue(MeetingStatus::recording));
            bindTemplateFields(insert, 5, selectedTemplateID, selectedTemplateName, selectedTemplateKind,
                               selectedTemplatePrompt);
            insert.stepDone();
            const std::int64_t id = sqlite3_last_insert_rowid(db);
            if (calendarContext) {
                insertMeetingCalendarContext(*calendarContext, id, db);
            }
            return id;
        });
    });
}

void DictationStore::completeLiveMeeting(std::int64_t id, const MeetingWriteValues& values,
                                         const MeetingMediaDeletionSnapshot& retiredMedia) {
    withDatabase([&](sqlite3* db) {
        withImmediateTransaction(db, [&] {
            SQLiteStatement update = SQLiteStatement::prepare(
                db,
                "UPDATE meetings\nSET title = ?, calendar_event_id = ?, start_time = ?, end_time = ?, "
                "duration_seconds = ?, raw_transcript = ?, formatted_notes = ?, mic_audio_path = ?, "
                "system_audio_path = ?, saved_recording_path = ?, meeting_status = ?, word_count = ?, "
                "selected_template_id = ?, selected_template_name = ?, selected_template_kind = ?, "
                "selected_template_prompt = ?\nWHERE id = ?");
            const std::int32_t wordCount = meetingWordCount(values.rawTranscript, manualNotesForMeeting(id, db));
            bindMeetingContent(update, values);
            update.bindText(11, rawValue(MeetingStatus::completed));
            update.bindInt64(12, wordCount);
            bindTemplateFields(update, 13, values);
            update.bindInt64(17, id);
            update.stepDone();
            if (sqlite3_changes(db) == 0) {
                throw DictationStoreError::meetingNotFound(id);
            }
            enqueueRetiredMeetingMedia(retiredMedia, db);
            deleteLiveTranscriptCheckpoints(id, db);
        });
    });
}

void DictationStore::deleteMeeting(std::int64_t id) { deleteMeeting(id, MeetingMediaDeletionSnapshot::empty()); }

void DictationStore::clearMeetings() { clearMeetings(MeetingMediaDeletionSnapshot::empty()); }

}  // namespace tandrel
