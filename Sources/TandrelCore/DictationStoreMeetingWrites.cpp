#include "TandrelCore/DictationStore.hpp"
#include "TandrelCore/DictationStoreError.hpp"
#include "TandrelCore/ISO8601DateText.hpp"
#include "TandrelCore/MeetingMediaDeletionSnapshot.hpp"
#include "TandrelCore/SQLiteStatement.hpp"

namespace tandrel {

namespace {

double durationBetween(Date start, Date end) {
    const double seconds = secondsSince1970(end) - secondsSince1970(start);
    return seconds > 0 ? seconds : 0;
}

void bindOptionalKind(SQLiteStatement& statement, int index, const std::optional<MeetingTemplateKind>& kind) {
    statement.bindOptionalText(index, kind ? std::optional<std::string>(rawValue(*kind)) : std::nullopt);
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
            insert.bindText(1, values.title);
            insert.bindOptionalText(2, values.calendarEventID);
            insert.bindText(3, iso8601Text(values.startTime));
            insert.bindText(4, iso8601Text(values.endTime));
            insert.bindDouble(5, durationBetween(values.startTime, values.endTime));
            insert.bindText(6, values.rawTranscript);
            insert.bindText(7, values.formattedNotes);
            insert.bindOptionalText(8, values.micAudioPath);
            insert.bindOptionalText(9, values.systemAudioPath);
            insert.bindOptionalText(10, values.savedRecordingPath);
            insert.bindInt64(11, meetingWordCount(values.rawTranscript, ""));
            insert.bindOptionalText(12, values.selectedTemplateID);
            insert.bindOptionalText(13, values.selectedTemplateName);
            bindOptionalKind(insert, 14, values.selectedTemplateKind);
            insert.bindOptionalText(15, values.selectedTemplatePrompt);
            insert.bindText(16, rawValue(source));
            insert.stepDone();
            const std::int64_t id = sqlite3_last_insert_rowid(db);
            enqueueRetiredMeetingMedia(retiredMedia, db);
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
            update.bindText(1, values.title);
            update.bindOptionalText(2, values.calendarEventID);
            update.bindText(3, iso8601Text(values.startTime));
            update.bindText(4, iso8601Text(values.endTime));
            update.bindDouble(5, durationBetween(values.startTime, values.endTime));
            update.bindText(6, values.rawTranscript);
            update.bindText(7, values.formattedNotes);
            update.bindOptionalText(8, values.micAudioPath);
            update.bindOptionalText(9, values.systemAudioPath);
            update.bindOptionalText(10, values.savedRecordingPath);
            update.bindText(11, rawValue(MeetingStatus::completed));
            update.bindInt64(12, wordCount);
            update.bindOptionalText(13, values.selectedTemplateID);
            update.bindOptionalText(14, values.selectedTemplateName);
            bindOptionalKind(update, 15, values.selectedTemplateKind);
            update.bindOptionalText(16, values.selectedTemplatePrompt);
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
