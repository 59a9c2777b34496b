#include <algorithm>
#include <cmath>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreReadinessError.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarPersistenceError.hpp"
#include "TandrelCore/LibraryRecords/MeetingLibraryImportError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"

namespace tandrel {

namespace {

using ImportCase = MeetingLibraryImportError::Case;

constexpr std::string_view kCandidateColumns =
    "id, title, calendar_event_id, start_time, end_time, duration_seconds,\n"
    "raw_transcript, formatted_notes, manual_notes,\n"
    "selected_template_id, selected_template_name, selected_template_kind,\n"
    "selected_template_prompt, source, cleaned_transcript, saved_recording_path,\n"
    "created_at, meeting_status";

constexpr std::string_view kInsertReceipt =
    "INSERT INTO meeting_library_import_receipts (\n"
    "    source_instance_id, source_meeting_id, payload_sha256, outcome, destination_meeting_id\n"
    ") VALUES (?, ?, ?, ?, ?)";

constexpr std::string_view kInsertMeeting =
    "INSERT INTO meetings (\n"
    "    title, calendar_event_id, start_time, end_time, duration_seconds,\n"
    "    raw_transcript, formatted_notes, mic_audio_path, system_audio_path,\n"
    "    saved_recording_path, meeting_status, manual_notes, word_count, folder_id,\n"
    "    selected_template_id, selected_template_name, selected_template_kind,\n"
    "    selected_template_prompt, source, cleaned_transcript, created_at\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, NULL, NULL, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?)";

constexpr std::size_t kMaximumSourceInstanceIDBytes = 128;

[[noreturn]] void fail(ImportCase errorCase) { throw MeetingLibraryImportError(errorCase); }

const std::set<std::string>& requiredMeetingColumns() {
    static const std::set<std::string> columns = {
        "id", "title", "calendar_event_id", "start_time", "end_time", "duration_seconds", "raw_transcript",
        "formatted_notes", "saved_recording_path", "meeting_status", "manual_notes", "selected_template_id",
        "selected_template_name", "selected_template_kind", "selected_template_prompt", "source",
        "cleaned_transcript", "created_at"};
    return columns;
}

const std::set<std::string>& requiredCalendarContextColumns() {
    static const std::set<std::string> columns = {
        "meeting_id", "event_identifier", "calendar_item_identifier", "external_identifier", "scheduled_start_time",
        "scheduled_end_time", "is_all_day", "time_zone_identifier", "calendar_identifier", "calendar_title",
        "calendar_color_hex", "calendar_type", "source_identifier", "source_title", "source_type", "is_subscribed",
        "is_immutable", "location", "meeting_url", "occurrence_date", "is_detached", "has_recurrence_rules",
        "event_status", "availability"};
    return columns;
}

const std::set<std::string>& requiredCalendarParticipantColumns() {
    static const std::set<std::string> columns = {
        "meeting_id", "participant_index", "display_name", "is_current_user", "participant_role", "participant_type",
        "participant_status", "is_organizer"};
    return columns;
}

// Reports the first missing column in ascending order (sets iterate so).
void requireColumns(const std::string& table, const std::set<std::string>& required, sqlite3* db) {
    const std::set<std::string> present = DictationStore::tableColumns(table, db);
    for (const std::string& column : required) {
        if (!present.contains(column)) {
            throw DictationStoreReadinessError::missingColumn(table, column);
        }
    }
}

bool isTable(const std::optional<std::string>& type) { return type == std::optional<std::string>("table"); }

bool hasNUL(std::string_view text) { return text.find('\0') != std::string_view::npos; }
bool hasNUL(const std::string& text) { return hasNUL(std::string_view(text)); }
bool hasNUL(const std::optional<std::string>& text) { return text && hasNUL(std::string_view(*text)); }

bool isLowercaseSHA256(std::string_view digest) {
    return digest.size() == 64 &&
           std::all_of(digest.begin(), digest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<double> durationColumn(const SQLiteStatement& row, int column) {
    const int type = sqlite3_column_type(row.get(), column);
    if (type == SQLITE_NULL) {
        return std::nullopt;
    }
    const double seconds = row.real(column);
    if ((type != SQLITE_INTEGER && type != SQLITE_FLOAT) || !std::isfinite(seconds) || seconds < 0) {
        throw DictationStore::invalidRequiredTextColumn();
    }
    return seconds;
}

MeetingLibraryImportCandidate makeMeetingLibraryImportCandidate(const SQLiteStatement& row) {
    if (sqlite3_column_type(row.get(), 0) != SQLITE_INTEGER) {
        throw DictationStore::invalidRequiredTextColumn();
    }
    std::optional<MeetingTemplateKind> kind;
    if (!row.isNull(11)) {
        kind = row.rawValueCase<MeetingTemplateKind>(11);
    }
    return {
        row.int64(0),
        row.text(1),
        row.optionalText(2),
        row.text(3),
        row.optionalText(4),
        durationColumn(row, 5),
        row.text(16),
        row.text(6),
        row.text(7),
        row.text(8),
        row.optionalText(9),
        row.optionalText(10),
        kind,
        row.optionalText(12),
        row.rawValueCase<MeetingSource>(13),
        row.optionalText(14),
        row.optionalText(15),
        std::nullopt,
    };
}

}  // namespace

// Checks shared by the source and the destination side.

void DictationStore::validateMeetingLibrarySourceInstanceID(std::string_view sourceInstanceID) {
    if (sourceInstanceID.empty() || sourceInstanceID.size() > kMaximumSourceInstanceIDBytes || hasNUL(sourceInstanceID)) {
        fail(ImportCase::invalidIdentity);
    }
}

void DictationStore::validateMeetingLibraryImportIdentity(const MeetingLibraryImportIdentity& identity) {
    validateMeetingLibrarySourceInstanceID(identity.sourceInstanceID);
    if (identity.sourceMeetingID < 1 || !isLowercaseSHA256(identity.payloadSHA256)) {
        fail(ImportCase::invalidIdentity);
    }
}

void DictationStore::validateMeetingLibraryImportCandidate(const MeetingLibraryImportCandidate& candidate,
                                                           const std::optional<std::string>& savedRecordingPath) {
    const bool textsValid =
        !hasNUL(candidate.title) && !hasNUL(candidate.startTime) && !hasNUL(candidate.createdAt) &&
        !hasNUL(candidate.rawTranscript) && !hasNUL(candidate.formattedNotes) && !hasNUL(candidate.manualNotes) &&
        !hasNUL(candidate.calendarEventID) && !hasNUL(candidate.endTime) && !hasNUL(candidate.selectedTemplateID) &&
        !hasNUL(candidate.selectedTemplateName) && !hasNUL(candidate.selectedTemplatePrompt) &&
        !hasNUL(candidate.cleanedTranscript) && !hasNUL(candidate.savedRecordingPath) && !hasNUL(savedRecordingPath);
    const bool durationValid =
        !candidate.durationSeconds || (std::isfinite(*candidate.durationSeconds) && *candidate.durationSeconds >= 0);
    if (candidate.sourceMeetingID < 1 || candidate.startTime.empty() || candidate.createdAt.empty() || !textsValid ||
        !durationValid || (savedRecordingPath && !isCanonicalAbsolutePath(*savedRecordingPath))) {
        fail(ImportCase::invalidCandidate);
    }
    if (candidate.calendarContext) {
        try {
            validateMeetingCalendarContext(*candidate.calendarContext);
        } catch (const MeetingCalendarPersistenceError&) {
            fail(ImportCase::invalidCandidate);
        }
    }
}

// The source side.

void DictationStore::validateMeetingLibraryImportSource(sqlite3* db) {
    if (!isTable(schemaObjectType("meetings", db))) {
        throw DictationStoreReadinessError::missingTable("meetings");
    }
    requireColumns("meetings", requiredMeetingColumns(), db);
    requireQuickCheck(db);
}

bool DictationStore::meetingLibraryImportSourceHasCalendarContext(sqlite3* db) {
    const std::optional<std::string> context = schemaObjectType("meeting_calendar_context", db);
    const std::optional<std::string> participants = schemaObjectType("meeting_calendar_participants", db);
    if (!context && !participants) {
        return false;
    }
    if (!isTable(context)) {
        throw DictationStoreReadinessError::missingTable("meeting_calendar_context");
    }
    if (!isTable(participants)) {
        throw DictationStoreReadinessError::missingTable("meeting_calendar_participants");
    }
    requireColumns("meeting_calendar_context", requiredCalendarContextColumns(), db);
    requireColumns("meeting_calendar_participants", requiredCalendarParticipantColumns(), db);
    return true;
}

std::vector<MeetingLibraryImportCandidate> DictationStore::completedMeetingsForLibraryImport(
    std::int64_t afterSourceMeetingID) {
    if (accessMode_ != DictationStoreAccessMode::readOnlyMeetingLibraryImport) {
        fail(ImportCase::sourceRequiresReadOnlyStore);
    }
    if (afterSourceMeetingID < 0) {
        fail(ImportCase::invalidCandidate);
    }
    return withDatabase([&](sqlite3* db) {
        return withDeferredTransaction(db, [&] {
            validateMeetingLibraryImportSource(db);
            const bool hasCalendarContext = meetingLibraryImportSourceHasCalendarContext(db);
            SQLiteStatement select = SQLiteStatement::prepare(
                db, "SELECT " + std::string(kCandidateColumns) +
                        "\nFROM meetings\nWHERE id > ? AND meeting_status = ?\nORDER BY id ASC");
            select.bindInt64(1, afterSourceMeetingID);
            select.bindText(2, rawValue(MeetingStatus::completed));
            std::vector<MeetingLibraryImportCandidate> candidates;
            while (select.nextRow()) {
                candidates.push_back(makeMeetingLibraryImportCandidate(select));
            }
            for (MeetingLibraryImportCandidate& candidate : candidates) {
                if (hasCalendarContext) {
                    candidate.calendarContext = loadMeetingCalendarContext(candidate.sourceMeetingID, db);
                }
                validateMeetingLibraryImportCandidate(candidate, std::nullopt);
            }
            return candidates;
        });
    });
}

// The destination side.

void DictationStore::requireMeetingLibraryImportDestination() const {
    if (accessMode_ == DictationStoreAccessMode::readOnlyMeetingLibraryImport) {
        fail(ImportCase::destinationRequiresWritableStore);
    }
}

std::optional<MeetingLibraryImportReceipt> DictationStore::meetingLibraryImportReceipt(
    const MeetingLibraryImportIdentity& identity) {
    requireMeetingLibraryImportDestination();
    validateMeetingLibraryImportIdentity(identity);
    return withDatabase([&](sqlite3* db) {
        return meetingLibraryImportReceipt(identity.sourceInstanceID, identity.sourceMeetingID, db);
    });
}

std::optional<MeetingLibraryImportReceipt> DictationStore::meetingLibraryImportReceipt(
    std::string_view sourceInstanceID, std::int64_t sourceMeetingID, sqlite3* db) {
    SQLiteStatement select = SQLiteStatement::prepare(db,
                                                      "SELECT payload_sha256, outcome, destination_meeting_id\n"
                                                      "FROM meeting_library_import_receipts\n"
                                                      "WHERE source_instance_id = ? AND source_meeting_id = ?\n"
                                                      "LIMIT 1");
    select.bindText(1, sourceInstanceID);
    select.bindInt64(2, sourceMeetingID);
    if (!select.nextRow()) {
        return std::nullopt;
    }
    std::string digest = select.text(0);
    const int destinationType = sqlite3_column_type(select.get(), 2);
    if (!isLowercaseSHA256(digest) || (destinationType != SQLITE_NULL && destinationType != SQLITE_INTEGER)) {
        throw invalidRequiredTextColumn();
    }
    return MeetingLibraryImportReceipt{
        {std::string(sourceInstanceID), sourceMeetingID, std::move(digest)},
        select.rawValueCase<MeetingLibraryImportReceiptOutcome>(1),
        select.optionalInt64(2),
    };
}

void DictationStore::insertMeetingLibraryImportReceipt(const MeetingLibraryImportIdentity& identity,
                                                       MeetingLibraryImportReceiptOutcome outcome,
                                                       std::optional<std::int64_t> destinationMeetingID, sqlite3* db) {
    SQLiteStatement::runWrite(db, kInsertReceipt, [&](SQLiteStatement& insert) {
        insert.bindText(1, identity.sourceInstanceID);
        insert.bindInt64(2, identity.sourceMeetingID);
        insert.bindText(3, identity.payloadSHA256);
        insert.bindText(4, rawValue(outcome));
        insert.bindOptionalInt64(5, destinationMeetingID);
    });
}

std::int64_t DictationStore::recordMeetingLibraryImportBaselines(
    const std::vector<MeetingLibraryImportIdentity>& identities) {
    requireMeetingLibraryImportDestination();
    std::for_each(identities.begin(), identities.end(), validateMeetingLibraryImportIdentity);
    if (identities.empty()) {
        return 0;
    }
    return withDatabase([&](sqlite3* db) {
        return withImmediateTransaction(db, [&] {
            std::int64_t stored = 0;
            for (const MeetingLibraryImportIdentity& identity : identities) {
                if (!meetingLibraryImportReceipt(identity.sourceInstanceID, identity.sourceMeetingID, db)) {
                    insertMeetingLibraryImportReceipt(identity, MeetingLibraryImportReceiptOutcome::baseline,
                                                      std::nullopt, db);
                    ++stored;
                }
            }
            return stored;
        });
    });
}

std::optional<std::int64_t> DictationStore::meetingID(std::string_view calendarEventID, sqlite3* db) {
    SQLiteStatement select = SQLiteStatement::prepare(db, "SELECT id FROM meetings WHERE calendar_event_id = ? LIMIT 1");
    select.bindText(1, calendarEventID);
    if (!select.nextRow()) {
        return std::nullopt;
    }
    if (sqlite3_column_type(select.get(), 0) != SQLITE_INTEGER) {
        throw invalidRequiredTextColumn();
    }
    return select.int64(0);
}

std::int64_t DictationStore::insertMeetingLibraryImportCandidate(const MeetingLibraryImportCandidate& candidate,
                                                                 const std::optional<std::string>& savedRecordingPath,
                                                                 sqlite3* db) {
    const std::int32_t wordCount = meetingWordCount(candidate.rawTranscript, candidate.manualNotes);
    SQLiteStatement::runWrite(db, kInsertMeeting, [&](SQLiteStatement& insert) {
        insert.bindText(1, candidate.title);
        insert.bindOptionalText(2, candidate.calendarEventID);
        insert.bindText(3, candidate.startTime);
        insert.bindOptionalText(4, candidate.endTime);
        insert.bindOptionalDouble(5, candidate.durationSeconds);
        insert.bindText(6, candidate.rawTranscript);
        insert.bindText(7, candidate.formattedNotes);
        insert.bindOptionalText(8, savedRecordingPath);
        insert.bindText(9, rawValue(MeetingStatus::completed));
        insert.bindText(10, candidate.manualNotes);
        insert.bindInt64(11, wordCount);
        insert.bindOptionalText(12, candidate.selectedTemplateID);
        insert.bindOptionalText(13, candidate.selectedTemplateName);
        insert.bindOptionalText(14, candidate.selectedTemplateKind
                                        ? std::optional<std::string>(rawValue(*candidate.selectedTemplateKind))
                                        : std::nullopt);
        insert.bindOptionalText(15, candidate.selectedTemplatePrompt);
        insert.bindText(16, rawValue(candidate.source));
        insert.bindOptionalText(17, candidate.cleanedTranscript);
        insert.bindText(18, candidate.createdAt);
    });
    return sqlite3_last_insert_rowid(db);
}

MeetingLibraryImportResult DictationStore::commitMeetingLibraryImport(
    const MeetingLibraryImportCandidate& candidate, const MeetingLibraryImportIdentity& identity,
    const std::optional<std::string>& savedRecordingPath) {
    requireMeetingLibraryImportDestination();
    validateMeetingLibraryImportIdentity(identity);
    validateMeetingLibraryImportCandidate(candidate, savedRecordingPath);
    if (identity.sourceMeetingID != candidate.sourceMeetingID) {
        fail(ImportCase::candidateIdentityMismatch);
    }
    return withDatabase([&](sqlite3* db) {
        return withImmediateTransaction(db, [&]() -> MeetingLibraryImportResult {
            if (std::optional<MeetingLibraryImportReceipt> receipt =
                    meetingLibraryImportReceipt(identity.sourceInstanceID, identity.sourceMeetingID, db)) {
                return {MeetingLibraryImportResult::AlreadyProcessed{std::move(*receipt)}};
            }
            if (candidate.calendarEventID) {
                if (const std::optional<std::int64_t> existing = meetingID(*candidate.calendarEventID, db)) {
                    insertMeetingLibraryImportReceipt(identity, MeetingLibraryImportReceiptOutcome::deduplicated,
                                                      existing, db);
                    return {MeetingLibraryImportResult::Deduplicated{*existing}};
                }
            }
            const std::int64_t meetingID = insertMeetingLibraryImportCandidate(candidate, savedRecordingPath, db);
            if (candidate.calendarContext) {
                insertMeetingCalendarContext(*candidate.calendarContext, meetingID, db);
            }
            insertMeetingLibraryImportReceipt(identity, MeetingLibraryImportReceiptOutcome::imported, meetingID, db);
            return {MeetingLibraryImportResult::Imported{meetingID}};
        });
    });
}

}  // namespace tandrel
