#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"

namespace tandrel {

namespace {

enum class RowRequirement { optional, required };

// Runs a single-statement update whose parameters are bound by `bind` (the meeting id last).
template <typename Bind>
void updateMeetingRow(DictationStore& store, std::int64_t id, const char* sql, RowRequirement requirement, Bind bind) {
    store.withDatabase([&](sqlite3* db) {
        SQLiteStatement update = SQLiteStatement::prepare(db, sql);
        const int idIndex = bind(update);
        update.bindInt64(idIndex, id);
        update.stepDone();
        if (requirement == RowRequirement::required && sqlite3_changes(db) == 0) {
            throw DictationStoreError::meetingNotFound(id);
        }
    });
}

// Binds the four template values from `first` on; returns the next index.
int bindTemplate(SQLiteStatement& statement, int first, const MeetingTemplateSelection& selection) {
    statement.bindText(first, selection.id);
    statement.bindText(first + 1, selection.name);
    statement.bindText(first + 2, rawValue(selection.kind));
    statement.bindText(first + 3, selection.prompt);
    return first + 4;
}

}  // namespace

void DictationStore::updateMeeting(std::int64_t id, std::string_view title, std::string_view formattedNotes) {
    updateMeetingRow(*this, id, "UPDATE meetings SET title = ?, formatted_notes = ? WHERE id = ?",
                     RowRequirement::optional, [&](SQLiteStatement& update) {
                         update.bindText(1, title);
                         update.bindText(2, formattedNotes);
                         return 3;
                     });
}

void DictationStore::updateMeetingNotes(std::int64_t id, std::string_view formattedNotes) {
    updateMeetingRow(*this, id, "UPDATE meetings SET formatted_notes = ? WHERE id = ?", RowRequirement::required,
                     [&](SQLiteStatement& update) {
                         update.bindText(1, formattedNotes);
                         return 2;
                     });
}

void DictationStore::updateMeetingTitle(std::int64_t id, std::string_view title) {
    updateMeetingRow(*this, id, "UPDATE meetings SET title = ? WHERE id = ?", RowRequirement::optional,
                     [&](SQLiteStatement& update) {
                         update.bindText(1, title);
                         return 2;
                     });
}

void DictationStore::updateMeetingManualNotes(std::int64_t id, std::string_view manualNotes) {
    updateMeetingRow(*this, id, "UPDATE meetings SET manual_notes = ? WHERE id = ?", RowRequirement::required,
                     [&](SQLiteStatement& update) {
                         update.bindText(1, manualNotes);
                         return 2;
                     });
}

void DictationStore::updateCleanedTranscript(std::int64_t id, const std::optional<std::string>& cleanedTranscript) {
    updateMeetingRow(*this, id, "UPDATE meetings SET cleaned_transcript = ? WHERE id = ?", RowRequirement::required,
                     [&](SQLiteStatement& update) {
                         update.bindOptionalText(1, cleanedTranscript);
                         return 2;
                     });
}

void DictationStore::updateMeetingSavedRecordingPath(std::int64_t id, const std::optional<std::string>& path) {
    updateMeetingRow(*this, id, "UPDATE meetings SET saved_recording_path = ? WHERE id = ?", RowRequirement::required,
                     [&](SQLiteStatement& update) {
                         update.bindOptionalText(1, path);
                         return 2;
                     });
}

void DictationStore::updateMeetingSummary(std::int64_t id, std::string_view title, std::string_view formattedNotes,
                                          const MeetingTemplateSelection& selectedTemplate) {
    updateMeetingRow(*this, id,
                     "UPDATE meetings\nSET title = ?, formatted_notes = ?, selected_template_id = ?, "
                     "selected_template_name = ?, selected_template_kind = ?, selected_template_prompt = ?\nWHERE id = ?",
                     RowRequirement::optional, [&](SQLiteStatement& update) {
                         update.bindText(1, title);
                         update.bindText(2, formattedNotes);
                         return bindTemplate(update, 3, selectedTemplate);
                     });
}

void DictationStore::updateMeetingSummaryPreservingTitle(std::int64_t id, std::string_view formattedNotes,
                                                         const MeetingTemplateSelection& selectedTemplate) {
    updateMeetingRow(*this, id,
                     "UPDATE meetings\nSET formatted_notes = ?, selected_template_id = ?, selected_template_name = ?, "
                     "selected_template_kind = ?, selected_template_prompt = ?\nWHERE id = ?",
                     RowRequirement::optional, [&](SQLiteStatement& update) {
                         update.bindText(1, formattedNotes);
                         return bindTemplate(update, 2, selectedTemplate);
                     });
}

void DictationStore::writeMeetingStatus(std::int64_t id, MeetingStatus status,
                                        std::optional<MeetingStatus> requiredCurrentStatus, sqlite3* db) {
    // Note-only and failed meetings count only their manual notes.
    const bool countsNotes = status == MeetingStatus::noteOnly || status == MeetingStatus::failed;
    std::string sql = countsNotes ? "UPDATE meetings SET meeting_status = ?, word_count = ? WHERE id = ?"
                                  : "UPDATE meetings SET meeting_status = ? WHERE id = ?";
    if (requiredCurrentStatus) {
        sql += " AND meeting_status = ?";
    }
    std::optional<std::int32_t> wordCount;
    if (countsNotes) {
        wordCount = meetingWordCount("", manualNotesForMeeting(id, db));
    }
    SQLiteStatement update = SQLiteStatement::prepare(db, sql);
    int index = 1;
    update.bindText(index++, rawValue(status));
    if (wordCount) {
        update.bindInt64(index++, *wordCount);
    }
    update.bindInt64(index++, id);
    if (requiredCurrentStatus) {
        update.bindText(index, rawValue(*requiredCurrentStatus));
    }
    update.stepDone();
}

void DictationStore::updateMeetingStatus(std::int64_t id, MeetingStatus status) {
    withDatabase([&](sqlite3* db) {
        writeMeetingStatus(id, status, std::nullopt, db);
        if (sqlite3_changes(db) == 0) {
            throw DictationStoreError::meetingNotFound(id);
        }
    });
}

bool DictationStore::releaseMeetingCalendarOccurrence(std::int64_t id) {
    return withDatabase([&](sqlite3* db) {
        SQLiteStatement update = SQLiteStatement::prepare(
            db, "UPDATE meetings SET calendar_event_id = NULL WHERE id = ? AND meeting_status IN (?, ?)");
        update.bindInt64(1, id);
        update.bindText(2, rawValue(MeetingStatus::failed));
        update.bindText(3, rawValue(MeetingStatus::noteOnly));
        update.stepDone();
        return sqlite3_changes(db) > 0;
    });
}

void DictationStore::updateMeetingTranscript(std::int64_t id, std::string_view rawTranscript) {
    withDatabase([&](sqlite3* db) {
        withImmediateTransaction(db, [&] {
            const std::int32_t wordCount = meetingWordCount(rawTranscript, manualNotesForMeeting(id, db));
            SQLiteStatement update = SQLiteStatement::prepare(
                db, "UPDATE meetings SET raw_transcript = ?, word_count = ?, cleaned_transcript = NULL WHERE id = ?");
            update.bindText(1, rawTranscript);
            update.bindInt64(2, wordCount);
            update.bindInt64(3, id);
            update.stepDone();
            if (sqlite3_changes(db) == 0) {
                throw DictationStoreError::meetingNotFound(id);
            }
            deleteLiveTranscriptCheckpoints(id, db);
        });
    });
}

void DictationStore::updateMeetingTranscriptAndSummary(std::int64_t id, std::string_view rawTranscript,
                                                       std::string_view formattedNotes,
                                                       const MeetingTemplateSelection& selectedTemplate) {
    withDatabase([&](sqlite3* db) {
        const std::int32_t wordCount = meetingWordCount(rawTranscript, manualNotesForMeeting(id, db));
        SQLiteStatement update = SQLiteStatement::prepare(
            db,
            "UPDATE meetings\nSET raw_transcript = ?, formatted_notes = ?, meeting_status = ?, word_count = ?, "
            "cleaned_transcript = NULL, selected_template_id = ?, selected_template_name = ?, "
            "selected_template_kind = ?, selected_template_prompt = ?\nWHERE id = ?");
        update.bindText(1, rawTranscript);
        update.bindText(2, formattedNotes);
        update.bindText(3, rawValue(MeetingStatus::completed));
        update.bindInt64(4, wordCount);
        update.bindInt64(bindTemplate(update, 5, selectedTemplate), id);
        update.stepDone();
        if (sqlite3_changes(db) == 0) {
            throw DictationStoreError::meetingNotFound(id);
        }
    });
}

}  // namespace tandrel
