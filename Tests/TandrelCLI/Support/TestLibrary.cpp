#include "TandrelCLI/Support/TestLibrary.hpp"

#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"

namespace tandrel::testing {

TestLibrary::TestLibrary(std::filesystem::path file) : store_(std::move(file)) { store_.prepareForUse(); }

std::int64_t TestLibrary::addMeeting(const MeetingRow& row) {
    const Date start = *parseISO8601(row.startTime);
    const MeetingWriteValues values{
        .title = row.title,
        .calendarEventID = row.calendarEventID,
        .startTime = start,
        .endTime = start + std::chrono::duration<double>(row.durationSeconds),
        .rawTranscript = row.rawTranscript,
        .formattedNotes = row.formattedNotes,
        .micAudioPath = row.micAudioPath,
        .systemAudioPath = row.systemAudioPath,
        .savedRecordingPath = row.savedRecordingPath,
        .selectedTemplateID = row.templateID,
        .selectedTemplateName = row.templateName,
        .selectedTemplateKind = row.templateKind,
        .selectedTemplatePrompt = row.templatePrompt,
    };
    const std::int64_t id = store_.insertMeeting(values, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    store_.updateMeetingStatus(id, row.status);
    store_.updateMeetingManualNotes(id, row.manualNotes);
    if (row.folderID) {
        store_.moveMeeting(id, row.folderID);
    }
    return id;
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
