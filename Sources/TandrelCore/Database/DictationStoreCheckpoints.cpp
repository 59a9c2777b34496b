#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

constexpr std::string_view kRecoveryNote =
    "## Raw Transcript\n\nRecovered from live transcript checkpoints after the meeting did not finalize normally. "
    "This fallback may be incomplete and may not include final diarization or reconciliation.\n\n";

double liveTranscriptCheckpointDuration(std::int64_t meetingID, sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(
        db, "SELECT COALESCE(MAX(end_seconds), 0)\nFROM meeting_transcript_checkpoints\nWHERE meeting_id = ?");
    statement.bindInt64(1, meetingID);
    statement.requireRow("checkpoint duration");
    const double duration = statement.real(0);
    statement.requireNoFurtherRow("checkpoint duration");
    return duration > 0 ? duration : 0;
}

std::optional<std::string> liveMeetingFallbackEndTime(std::int64_t meetingID, double durationSeconds, sqlite3* db) {
    if (!(durationSeconds > 0)) {
        return std::nullopt;
    }
    SQLiteStatement statement = SQLiteStatement::prepare(db, "SELECT start_time FROM meetings WHERE id = ? LIMIT 1");
    statement.bindInt64(1, meetingID);
    if (!statement.nextRow()) {
        throw DictationStoreError::meetingNotFound(meetingID);
    }
    const std::string startTime = statement.text(0);
    statement.requireNoFurtherRow("live meeting start time");
    const std::optional<Date> start = parseISO8601(startTime);
    if (!start) {
        return std::nullopt;
    }
    return iso8601Text(dateFromSecondsSince1970(secondsSince1970(*start) + durationSeconds));
}

}  // namespace

std::string DictationStore::manualNotesForMeeting(std::int64_t id, sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(db, "SELECT manual_notes FROM meetings WHERE id = ? LIMIT 1");
    statement.bindInt64(1, id);
    if (!statement.nextRow()) {
        throw DictationStoreError::meetingNotFound(id);
    }
    std::string notes = statement.text(0);
    statement.requireNoFurtherRow("meeting manual notes");
    return notes;
}

void DictationStore::deleteLiveTranscriptCheckpoints(std::int64_t meetingID, sqlite3* db) {
    SQLiteStatement statement =
        SQLiteStatement::prepare(db, "DELETE FROM meeting_transcript_checkpoints WHERE meeting_id = ?");
    statement.bindInt64(1, meetingID);
    statement.stepDone();
}

void DictationStore::appendLiveTranscriptCheckpoints(std::int64_t meetingID,
                                                     const std::vector<LiveTranscriptCheckpointEntry>& entries) {
    std::vector<LiveTranscriptCheckpointEntry> lines;
    for (const auto& entry : entries) {
        if (std::string text = trimmedWhitespace(entry.text); !text.empty()) {
            lines.push_back({entry.timestampLabel, entry.speaker, entry.startSeconds, entry.endSeconds, std::move(text)});
        }
    }
    if (lines.empty()) {
        return;
    }
    withDatabase([&](sqlite3* db) {
        withPlainTransaction(db, [&] {
            SQLiteStatement insert = SQLiteStatement::prepare(
                db,
                "INSERT INTO meeting_transcript_checkpoints\n(meeting_id, timestamp_label, speaker, start_seconds, "
                "end_seconds, text)\nVALUES (?, ?, ?, ?, ?, ?)");
            for (const auto& line : lines) {
                insert.resetAndClearBindings();
                insert.bindInt64(1, meetingID);
                insert.bindText(2, line.timestampLabel);
                insert.bindText(3, line.speaker);
                insert.bindDouble(4, line.startSeconds);
                insert.bindDouble(5, line.endSeconds);
                insert.bindText(6, line.text);
                insert.stepDone();
            }
        });
    });
}

std::optional<std::string> DictationStore::liveTranscriptCheckpointText(std::int64_t meetingID) {
    return withDatabase([&](sqlite3* db) { return liveTranscriptCheckpointText(meetingID, db); });
}

std::optional<std::string> DictationStore::liveTranscriptCheckpointText(std::int64_t meetingID, sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(
        db,
        "SELECT timestamp_label, speaker, text\nFROM meeting_transcript_checkpoints\nWHERE meeting_id = ?\n"
        "ORDER BY start_seconds ASC, id ASC");
    statement.bindInt64(1, meetingID);
    std::optional<std::string> text;
    while (statement.nextRow()) {
        const std::string label = statement.text(0);
        const std::string speaker = statement.text(1);
        const std::string words = trimmedWhitespace(statement.text(2));
        if (words.empty()) {
            continue;
        }
        text = (text ? *text + "\n" : std::string()) + "[" + label + "] " + speaker + ": " + words;
    }
    return text;
}

bool DictationStore::recoverLiveMeetingFromTranscriptCheckpoints(std::int64_t id) {
    return withDatabase([&](sqlite3* db) {
        return withImmediateTransaction(db, [&] {
            const std::optional<std::string> transcript = liveTranscriptCheckpointText(id, db);
            if (!transcript) {
                return false;
            }
            const std::string manualNotes = manualNotesForMeeting(id, db);
            const std::int32_t wordCount = meetingWordCount(*transcript, manualNotes);
            const double duration = liveTranscriptCheckpointDuration(id, db);
            const std::optional<std::string> endTime = liveMeetingFallbackEndTime(id, duration, db);
            SQLiteStatement update = SQLiteStatement::prepare(
                db,
                "UPDATE meetings\nSET end_time = ?, duration_seconds = ?, raw_transcript = ?, formatted_notes = ?, "
                "meeting_status = ?, word_count = ?\nWHERE id = ?");
            update.bindOptionalText(1, endTime);
            update.bindDouble(2, duration);
            update.bindText(3, *transcript);
            update.bindText(4, std::string(kRecoveryNote) + *transcript);
            update.bindText(5, rawValue(MeetingStatus::completed));
            update.bindInt64(6, wordCount);
            update.bindInt64(7, id);
            update.stepDone();
            if (sqlite3_changes(db) == 0) {
                throw DictationStoreError::meetingNotFound(id);
            }
            deleteLiveTranscriptCheckpoints(id, db);
            return true;
        });
    });
}

}  // namespace tandrel
