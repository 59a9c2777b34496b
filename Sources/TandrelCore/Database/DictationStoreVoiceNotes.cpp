#include <cmath>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreRecoveryError.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Foundation/UUID.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

namespace {

using RecoveryError = DictationStoreRecoveryError;

bool isLowercaseSHA256(std::string_view digest) {
    return digest.size() == 64 &&
           digest.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void requireRecoveryKey(std::string_view key) {
    if (!UUID::fromText(key)) {
        throw RecoveryError(RecoveryError::Case::invalidInput);
    }
}

struct VoiceNoteReceipt {
    std::string payloadSHA256;
    std::int64_t dictationID;
};

std::optional<VoiceNoteReceipt> voiceNoteRecoveryReceipt(std::string_view recoveryKey, sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(
        db, "SELECT payload_sha256, dictation_id\nFROM dictation_recovery_receipts\nWHERE recovery_key = ?\nLIMIT 1");
    statement.bindText(1, recoveryKey);
    if (!statement.nextRow()) {
        return std::nullopt;
    }
    VoiceNoteReceipt receipt{statement.text(0), statement.int64(1)};
    statement.requireNoFurtherRow("voice note recovery receipt");
    return receipt;
}

std::int64_t insertRecoveredVoiceNoteRow(std::string_view text, double durationSeconds, Date startedAt, Date endedAt,
                                         sqlite3* db) {
    const std::optional<Date> start = VoiceNoteStorageDate::normalized(startedAt);
    const std::optional<Date> end = VoiceNoteStorageDate::normalized(endedAt);
    if (!start || !end) {
        throw RecoveryError(RecoveryError::Case::invalidInput);
    }
    SQLiteStatement insert = SQLiteStatement::prepare(
        db,
        "INSERT INTO dictations\n(timestamp, duration_seconds, raw_text, app_context, word_count, source, started_at, "
        "ended_at)\nVALUES (?, ?, ?, '', ?, 'dictation', ?, ?)");
    insert.bindText(1, iso8601Text(*end));
    insert.bindDouble(2, durationSeconds);
    insert.bindText(3, text);
    insert.bindInt64(4, static_cast<std::int32_t>(DictationStore::countWords(text)));
    insert.bindText(5, iso8601Text(*start));
    insert.bindText(6, iso8601Text(*end));
    insert.stepDone();
    return sqlite3_last_insert_rowid(db);
}

}  // namespace

std::optional<std::string> DictationStore::committedVoiceNoteRecoveryPayloadSHA256(std::string_view recoveryKey) {
    requireRecoveryKey(recoveryKey);
    return withDatabase([&](sqlite3* db) -> std::optional<std::string> {
        if (auto receipt = voiceNoteRecoveryReceipt(recoveryKey, db)) {
            return std::move(receipt->payloadSHA256);
        }
        return std::nullopt;
    });
}

std::int64_t DictationStore::insertRecoveredVoiceNote(std::string_view recoveryKey, std::string_view payloadSHA256,
                                                      std::string_view text, double durationSeconds,
                                                      VoiceNoteRecordingPeriod recordingPeriod) {
    requireRecoveryKey(recoveryKey);
    if (!isLowercaseSHA256(payloadSHA256) || text.empty() || !std::isfinite(durationSeconds) || durationSeconds < 0 ||
        !VoiceNoteStorageDate::milliseconds(recordingPeriod.startedAt) ||
        !VoiceNoteStorageDate::milliseconds(recordingPeriod.endedAt) ||
        recordingPeriod.endedAt < recordingPeriod.startedAt) {
        throw RecoveryError(RecoveryError::Case::invalidInput);
    }
    return withDatabase([&](sqlite3* db) {
        return withImmediateTransaction(db, [&]() -> std::int64_t {
            if (const auto receipt = voiceNoteRecoveryReceipt(recoveryKey, db)) {
                if (receipt->payloadSHA256 != payloadSHA256) {
                    throw RecoveryError(RecoveryError::Case::payloadMismatch);
                }
                return receipt->dictationID;
            }
            const std::int64_t dictationID = insertRecoveredVoiceNoteRow(
                text, durationSeconds, recordingPeriod.startedAt, recordingPeriod.endedAt, db);
            SQLiteStatement receipt = SQLiteStatement::prepare(
                db,
                "INSERT INTO dictation_recovery_receipts\n(recovery_key, payload_sha256, dictation_id)\nVALUES (?, ?, ?)");
            receipt.bindText(1, recoveryKey);
            receipt.bindText(2, payloadSHA256);
            receipt.bindInt64(3, dictationID);
            receipt.stepDone();
            return dictationID;
        });
    });
}

}  // namespace tandrel
