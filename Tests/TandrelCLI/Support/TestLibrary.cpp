#include "TandrelCLI/Support/TestLibrary.hpp"

#include "TandrelCore/SQLiteStatement.hpp"

namespace tandrel::testing {

TestLibrary::TestLibrary(std::filesystem::path file) : store_(std::move(file)) { store_.prepareForUse(); }

std::int64_t TestLibrary::addMeeting(const MeetingRow& row) {
    return store_.withDatabase([&](sqlite3* db) {
        SQLiteStatement statement = SQLiteStatement::prepare(
            db,
            "INSERT INTO meetings (title, start_time, duration_seconds, raw_transcript, formatted_notes, word_count, "
            "folder_id, calendar_event_id, mic_audio_path, system_audio_path, saved_recording_path, meeting_status, "
            "manual_notes, selected_template_id, selected_template_name, selected_template_kind, "
            "selected_template_prompt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        statement.bindText(1, row.title);
        statement.bindText(2, row.startTime);
        statement.bindDouble(3, row.durationSeconds);
        statement.bindText(4, row.rawTranscript);
        statement.bindText(5, row.formattedNotes);
        statement.bindInt64(6, row.wordCount);
        if (row.folderID) {
            statement.bindInt64(7, *row.folderID);
        } else {
            statement.bindNull(7);
        }
        statement.bindOptionalText(8, row.calendarEventID);
        statement.bindOptionalText(9, row.micAudioPath);
        statement.bindOptionalText(10, row.systemAudioPath);
        statement.bindOptionalText(11, row.savedRecordingPath);
        statement.bindText(12, row.status);
        statement.bindText(13, row.manualNotes);
        statement.bindOptionalText(14, row.templateID);
        statement.bindOptionalText(15, row.templateName);
        statement.bindOptionalText(16, row.templateKind);
        statement.bindOptionalText(17, row.templatePrompt);
        statement.stepDone();
        return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
    });
}

std::int64_t TestLibrary::addDictation(const std::string& text, double durationSeconds, const std::string& appContext) {
    const Date at = dateFromSecondsSince1970(1746093600);
    return store_.insertDictation(text, durationSeconds, appContext, "dictation", at, at);
}

void TestLibrary::execute(const std::string& sql) {
    store_.withDatabase([&](sqlite3* db) { DictationStore::execute(db, sql); });
}

std::string TestLibrary::text(const std::string& sql) {
    return store_.withDatabase([&](sqlite3* db) {
        SQLiteStatement statement = SQLiteStatement::prepare(db, sql);
        statement.requireRow("test query");
        return statement.optionalText(0).value_or("");
    });
}

}  // namespace tandrel::testing
