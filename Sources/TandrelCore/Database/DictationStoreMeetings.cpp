#include <climits>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Database/SQLiteText.hpp"

namespace tandrel {

namespace {

constexpr std::string_view kMeetingColumns =
    "id, title, start_time, duration_seconds, raw_transcript, formatted_notes, word_count, folder_id, "
    "calendar_event_id, mic_audio_path, system_audio_path, saved_recording_path, meeting_status, manual_notes, "
    "selected_template_id, selected_template_name, selected_template_kind, selected_template_prompt, source, "
    "cleaned_transcript, created_at";

std::string selectMeetings(std::string_view rest) { return "SELECT " + std::string(kMeetingColumns) + std::string(rest); }

MeetingRecord makeMeetingRecord(const SQLiteStatement& row) {
    std::optional<MeetingTemplateKind> kind;
    if (!row.isNull(16)) {
        kind = row.rawValueCase<MeetingTemplateKind>(16);
    }
    return MeetingRecord{
        row.int64(0),
        row.text(1),
        row.text(2),
        row.isNull(3) ? 0.0 : row.real(3),
        row.text(4),
        row.text(5),
        static_cast<std::int32_t>(sqlite3_column_int(row.get(), 6)),
        row.optionalInt64(7),
        row.optionalText(8),
        row.optionalText(9),
        row.optionalText(10),
        row.optionalText(11),
        row.rawValueCase<MeetingStatus>(12),
        row.text(13),
        row.optionalText(14),
        row.optionalText(15),
        kind,
        row.optionalText(17),
        row.rawValueCase<MeetingSource>(18),
        row.text(20),
        row.optionalText(19),
    };
}

std::vector<MeetingRecord> allMeetingRecords(SQLiteStatement& statement) {
    return statement.collectRows(makeMeetingRecord);
}

std::optional<MeetingRecord> singleMeeting(SQLiteStatement& statement, std::string_view context) {
    if (!statement.nextRow()) {
        return std::nullopt;
    }
    MeetingRecord meeting = makeMeetingRecord(statement);
    statement.requireNoFurtherRow(context);
    return meeting;
}

}  // namespace

std::int32_t DictationStore::meetingWordCount(std::string_view transcript, std::string_view manualNotes) {
    const std::int64_t words = countWords(transcript) + countWords(manualNotes);
    if (words > INT32_MAX) {
        throw LibraryError(SQLITE_TOOBIG, "The meeting has more words than the library can count.");
    }
    return static_cast<std::int32_t>(words);
}

std::optional<MeetingRecord> DictationStore::meeting(std::int64_t id) {
    return withDatabase([&](sqlite3* db) { return meeting(id, db); });
}

std::optional<MeetingRecord> DictationStore::meeting(std::int64_t id, sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(db, selectMeetings("\nFROM meetings\nWHERE id = ?\nLIMIT 1"));
    statement.bindInt64(1, id);
    return singleMeeting(statement, "meeting by id");
}

std::optional<MeetingRecord> DictationStore::meetingByCalendarEventID(std::string_view calendarEventID) {
    return withDatabase([&](sqlite3* db) {
        SQLiteStatement statement =
            SQLiteStatement::prepare(db, selectMeetings("\nFROM meetings\nWHERE calendar_event_id = ?\nLIMIT 1"));
        statement.bindText(1, calendarEventID);
        return singleMeeting(statement, "meeting by calendar event");
    });
}

std::vector<MeetingRecord> DictationStore::recentMeetings(std::optional<std::int64_t> limit,
                                                          std::optional<std::int64_t> folderID, std::int64_t offset) {
    return withDatabase([&](sqlite3* db) { return recentMeetings(limit, folderID, offset, db); });
}

std::vector<MeetingRecord> DictationStore::recentMeetings(std::optional<std::int64_t> limit,
                                                          std::optional<std::int64_t> folderID, std::int64_t offset,
                                                          sqlite3* db) {
    std::string sql = selectMeetings(folderID ? " FROM meetings WHERE folder_id = ? ORDER BY id DESC"
                                              : " FROM meetings ORDER BY id DESC");
    if (limit) {
        sql += " LIMIT ? OFFSET ?";
    } else if (offset > 0) {
        sql += " LIMIT -1 OFFSET ?";
    }
    SQLiteStatement statement = SQLiteStatement::prepare(db, sql);
    int index = 1;
    if (folderID) {
        statement.bindInt64(index++, *folderID);
    }
    if (limit) {
        statement.bindClampedInt32(index++, *limit);
        statement.bindClampedInt32(index, offset);
    } else if (offset > 0) {
        statement.bindClampedInt32(index, offset);
    }
    return allMeetingRecords(statement);
}

std::vector<MeetingRecord> DictationStore::searchMeetings(std::string_view query, std::int64_t limit) {
    return withDatabase([&](sqlite3* db) { return searchMeetings(query, limit, db); });
}

std::vector<MeetingRecord> DictationStore::searchMeetings(std::string_view query, std::int64_t limit, sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(
        db, selectMeetings("\nFROM meetings\nWHERE title LIKE ? ESCAPE '\\' OR raw_transcript LIKE ? ESCAPE '\\' OR "
                           "cleaned_transcript LIKE ? ESCAPE '\\' OR formatted_notes LIKE ? ESCAPE '\\' OR "
                           "manual_notes LIKE ? ESCAPE '\\'\nORDER BY id DESC\nLIMIT ?"));
    const std::string pattern = likeContainsPattern(query);
    for (int index = 1; index <= 5; ++index) {
        statement.bindText(index, pattern);
    }
    statement.bindClampedInt32(6, limit);
    return allMeetingRecords(statement);
}

std::vector<MeetingRecord> DictationStore::staleLiveMeetings() {
    return withDatabase([](sqlite3* db) { return staleLiveMeetings(db); });
}

std::vector<MeetingRecord> DictationStore::staleLiveMeetings(sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(
        db, selectMeetings("\nFROM meetings\nWHERE meeting_status IN (?, ?)\n  AND NOT EXISTS (\n"
                           "      SELECT 1 FROM meeting_stop_jobs j\n"
                           "      WHERE j.meeting_id = meetings.id AND j.state != 'completed'\n  )\n"
                           "ORDER BY id DESC"));
    statement.bindText(1, rawValue(MeetingStatus::recording));
    statement.bindText(2, rawValue(MeetingStatus::processing));
    return allMeetingRecords(statement);
}

std::vector<std::int64_t> DictationStore::emptyNoteOnlyMeetingIDs(sqlite3* db) {
    // Blank is what trimming spaces, tabs, line breaks, vertical tabs and form feeds leaves empty;
    // an absent text counts as empty.
    SQLiteStatement statement = SQLiteStatement::prepare(
        db,
        "WITH blank(characters) AS (SELECT char(32, 9, 10, 13, 11, 12))\n"
        "SELECT id FROM meetings, blank\n"
        "WHERE meeting_status = ? AND word_count = 0\n"
        "  AND trim(COALESCE(raw_transcript, ''), characters) = ''\n"
        "  AND trim(COALESCE(formatted_notes, ''), characters) = ''\n"
        "  AND trim(COALESCE(manual_notes, ''), characters) = ''\n"
        "  AND trim(COALESCE(cleaned_transcript, ''), characters) = ''\n"
        "  AND saved_recording_path IS NULL AND mic_audio_path IS NULL AND system_audio_path IS NULL\n"
        "ORDER BY id DESC");
    statement.bindText(1, rawValue(MeetingStatus::noteOnly));
    return statement.collectRows([](const SQLiteStatement& row) { return row.int64(0); });
}

MeetingStats DictationStore::meetingStats() {
    return withDatabase([](sqlite3* db) { return meetingStats(db); });
}

MeetingStats DictationStore::meetingStats(sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(db,
                                                         "SELECT\n"
                                                         "    COUNT(*) AS total_meetings,\n"
                                                         "    COALESCE(SUM(word_count), 0) AS total_words,\n"
                                                         "    COALESCE(SUM(duration_seconds), 0) AS total_duration_seconds\n"
                                                         "FROM meetings\n"
                                                         "WHERE meeting_status IN (?, ?)");
    statement.bindText(1, rawValue(MeetingStatus::completed));
    statement.bindText(2, rawValue(MeetingStatus::noteOnly));
    statement.requireRow("meeting stats");
    const std::int64_t meetings = sqlite3_column_int(statement.get(), 0);
    const std::int64_t words = sqlite3_column_int(statement.get(), 1);
    const double duration = statement.real(2);
    statement.requireNoFurtherRow("meeting stats");
    return MeetingStats{words, meetings, duration > 0 ? static_cast<double>(words) / (duration / 60.0) : 0.0};
}

}  // namespace tandrel
