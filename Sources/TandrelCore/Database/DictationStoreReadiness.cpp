#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <utility>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreReadinessError.hpp"
#include "TandrelCore/LibraryRecords/MeetingLibraryImportError.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionGuardDefinition.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Database/SQLiteText.hpp"

namespace tandrel {

namespace {

// One expected column: its declared type, NOT NULL, and its 1-based position in the primary key.
struct RequiredColumnContract {
    std::string name;
    std::string type;
    bool notNull;
    int primaryKeyOrder;
};

struct ForeignKeyExpectation {
    std::string column;
    std::string table;
    std::string referencedColumn;
    std::string referencedTable;
    std::string onDelete;
};

using Contract = std::vector<RequiredColumnContract>;
constexpr bool kNotNull = true;
constexpr bool kNullable = false;

const Contract& stopJobContract() {
    static const Contract contract = {
        {"job_id", "TEXT", kNotNull, 1},
        {"session_id", "TEXT", kNotNull, 0},
        {"meeting_id", "INTEGER", kNotNull, 0},
        {"state", "TEXT", kNotNull, 0},
        {"save_policy", "TEXT", kNotNull, 0},
        {"save_decision", "TEXT", kNullable, 0},
        {"meeting_start_ms", "INTEGER", kNotNull, 0},
        {"ended_at_ms", "INTEGER", kNotNull, 0},
        {"last_mic_chunk_start_sample", "INTEGER", kNullable, 0},
        {"last_mic_chunk_sample_count", "INTEGER", kNullable, 0},
        {"last_system_chunk_start_sample", "INTEGER", kNullable, 0},
        {"last_system_chunk_sample_count", "INTEGER", kNullable, 0},
        {"claim_owner", "TEXT", kNullable, 0},
        {"claim_expires_at_ms", "INTEGER", kNullable, 0},
        {"attempt_count", "INTEGER", kNotNull, 0},
        {"created_at_ms", "INTEGER", kNotNull, 0},
        {"updated_at_ms", "INTEGER", kNotNull, 0},
        {"transcription_backend", "TEXT", kNotNull, 0},
        {"transcription_model", "TEXT", kNotNull, 0},
        {"transcription_language", "TEXT", kNotNull, 0},
        {"recovery_save_decision", "TEXT", kNullable, 0},
    };
    return contract;
}

const Contract& stopJobMediaContract() {
    static const Contract contract = {
        {"job_id", "TEXT", kNotNull, 1},          {"role", "TEXT", kNotNull, 2},
        {"source_path", "TEXT", kNotNull, 0},     {"target_path", "TEXT", kNotNull, 0},
        {"byte_count", "INTEGER", kNotNull, 0},   {"sha256", "TEXT", kNotNull, 0},
        {"source_device", "INTEGER", kNotNull, 0}, {"source_inode", "INTEGER", kNotNull, 0},
        {"target_device", "INTEGER", kNullable, 0}, {"target_inode", "INTEGER", kNullable, 0},
    };
    return contract;
}

const Contract& deletionOutboxContract() {
    static const Contract contract = {
        {"entry_id", "TEXT", kNotNull, 1},
        {"batch_id", "TEXT", kNotNull, 0},
        {"evidence_kind", "TEXT", kNotNull, 0},
        {"path", "TEXT", kNotNull, 0},
        {"device", "INTEGER", kNotNull, 0},
        {"inode", "INTEGER", kNotNull, 0},
        {"byte_count", "INTEGER", kNotNull, 0},
        {"sha256", "TEXT", kNotNull, 0},
        {"parent_path", "TEXT", kNotNull, 0},
        {"parent_device", "INTEGER", kNotNull, 0},
        {"parent_inode", "INTEGER", kNotNull, 0},
        {"root_path", "TEXT", kNotNull, 0},
        {"root_device", "INTEGER", kNotNull, 0},
        {"root_inode", "INTEGER", kNotNull, 0},
        {"state", "TEXT", kNotNull, 0},
        {"claim_owner", "TEXT", kNullable, 0},
        {"claim_expires_at_ms", "INTEGER", kNullable, 0},
        {"attempt_count", "INTEGER", kNotNull, 0},
        {"created_at_ms", "INTEGER", kNotNull, 0},
        {"updated_at_ms", "INTEGER", kNotNull, 0},
    };
    return contract;
}

const Contract& importReceiptContract() {
    static const Contract contract = {
        {"source_instance_id", "TEXT", kNotNull, 1},   {"source_meeting_id", "INTEGER", kNotNull, 2},
        {"payload_sha256", "TEXT", kNotNull, 0},       {"outcome", "TEXT", kNotNull, 0},
        {"destination_meeting_id", "INTEGER", kNullable, 0}, {"committed_at", "TEXT", kNotNull, 0},
    };
    return contract;
}

const Contract& calendarContextContract() {
    static const Contract contract = {
        {"meeting_id", "INTEGER", kNotNull, 1},
        {"event_identifier", "TEXT", kNotNull, 0},
        {"calendar_item_identifier", "TEXT", kNotNull, 0},
        {"external_identifier", "TEXT", kNullable, 0},
        {"scheduled_start_time", "TEXT", kNotNull, 0},
        {"scheduled_end_time", "TEXT", kNotNull, 0},
        {"is_all_day", "INTEGER", kNotNull, 0},
        {"time_zone_identifier", "TEXT", kNullable, 0},
        {"calendar_identifier", "TEXT", kNullable, 0},
        {"calendar_title", "TEXT", kNullable, 0},
        {"calendar_color_hex", "TEXT", kNullable, 0},
        {"calendar_type", "TEXT", kNotNull, 0},
        {"source_identifier", "TEXT", kNullable, 0},
        {"source_title", "TEXT", kNullable, 0},
        {"source_type", "TEXT", kNotNull, 0},
        {"is_subscribed", "INTEGER", kNotNull, 0},
        {"is_immutable", "INTEGER", kNotNull, 0},
        {"location", "TEXT", kNullable, 0},
        {"meeting_url", "TEXT", kNullable, 0},
        {"occurrence_date", "TEXT", kNullable, 0},
        {"is_detached", "INTEGER", kNotNull, 0},
        {"has_recurrence_rules", "INTEGER", kNotNull, 0},
        {"event_status", "TEXT", kNotNull, 0},
        {"availability", "TEXT", kNotNull, 0},
    };
    return contract;
}

const Contract& calendarParticipantContract() {
    static const Contract contract = {
        {"meeting_id", "INTEGER", kNotNull, 1},      {"participant_index", "INTEGER", kNotNull, 2},
        {"display_name", "TEXT", kNullable, 0},      {"is_current_user", "INTEGER", kNotNull, 0},
        {"participant_role", "TEXT", kNotNull, 0},   {"participant_type", "TEXT", kNotNull, 0},
        {"participant_status", "TEXT", kNotNull, 0}, {"is_organizer", "INTEGER", kNotNull, 0},
    };
    return contract;
}

const Contract& speakerProfileContract() {
    static const Contract contract = {
        {"id", "TEXT", kNullable, 1},           {"name", "TEXT", kNullable, 0},
        {"is_owner", "INTEGER", kNotNull, 0},   {"embedding", "TEXT", kNotNull, 0},
        {"embedding_dim", "INTEGER", kNotNull, 0}, {"duration_seconds", "REAL", kNotNull, 0},
        {"update_count", "INTEGER", kNotNull, 0}, {"source", "TEXT", kNotNull, 0},
        {"created_at", "TEXT", kNullable, 0},   {"updated_at", "TEXT", kNullable, 0},
        {"alias_ordinal", "INTEGER", kNullable, 0},
    };
    return contract;
}

const Contract& speakerAliasStateContract() {
    static const Contract contract = {
        {"singleton", "INTEGER", kNotNull, 1},
        {"next_ordinal", "INTEGER", kNotNull, 0},
    };
    return contract;
}

std::set<std::string> columnNames(const Contract& contract) {
    std::set<std::string> names;
    for (const auto& column : contract) {
        names.insert(column.name);
    }
    return names;
}

// Every table the system relies on with all of its columns, in check order.
const std::vector<std::pair<std::string, std::set<std::string>>>& requiredSchema() {
    static const std::vector<std::pair<std::string, std::set<std::string>>> schema = {
        {"dictations",
         {"id", "timestamp", "duration_seconds", "raw_text", "app_context", "word_count", "source", "started_at",
          "ended_at", "created_at"}},
        {"computer_use_traces", {"id", "dictation_id", "final_status", "final_message", "trace_json", "created_at"}},
        {"meetings",
         {"id", "title", "calendar_event_id", "start_time", "end_time", "duration_seconds", "raw_transcript",
          "formatted_notes", "mic_audio_path", "system_audio_path", "saved_recording_path", "meeting_status",
          "manual_notes", "word_count", "selected_template_id", "selected_template_name", "selected_template_kind",
          "selected_template_prompt", "source", "created_at", "folder_id", "cleaned_transcript"}},
        {"meeting_transcript_checkpoints",
         {"id", "meeting_id", "timestamp_label", "speaker", "start_seconds", "end_seconds", "text", "created_at"}},
        {"meeting_folders", {"id", "name", "sort_order", "created_at"}},
        {"speaker_profiles", columnNames(speakerProfileContract())},
        {"speaker_profile_alias_state", columnNames(speakerAliasStateContract())},
        {"meeting_speakers",
         {"meeting_id", "cluster_key", "display_label", "profile_id", "similarity", "speech_seconds", "embedding",
          "created_at", "suggested_name", "suggestion_source"}},
        {"active_speaker_events", {"meeting_id", "event_index", "timestamp_seconds", "name"}},
        {"dictation_recovery_receipts", {"recovery_key", "payload_sha256", "dictation_id", "committed_at"}},
        {"meeting_stop_jobs", columnNames(stopJobContract())},
        {"meeting_stop_job_media", columnNames(stopJobMediaContract())},
        {"meeting_media_deletion_outbox", columnNames(deletionOutboxContract())},
        {"meeting_library_import_receipts", columnNames(importReceiptContract())},
        {"speaker_samples",
         {"profile_id", "audio_path", "source_meeting_id", "start_seconds", "end_seconds", "seconds", "created_at"}},
        {"meeting_calendar_context", columnNames(calendarContextContract())},
        {"meeting_calendar_participants", columnNames(calendarParticipantContract())},
    };
    return schema;
}

std::string upperASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    return text;
}

// Stored SQL in lower case with every white-space character removed.
std::string normalizedSQL(const std::string& sql) {
    std::string normalized;
    const auto* bytes = reinterpret_cast<const uint8_t*>(sql.data());
    const auto length = static_cast<int32_t>(sql.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 codePoint;
        U8_NEXT(bytes, offset, length, codePoint);
        if (codePoint < 0 || u_isUWhiteSpace(codePoint)) {
            continue;
        }
        const UChar32 lower = u_tolower(codePoint);
        char encoded[U8_MAX_LENGTH];
        int32_t written = 0;
        U8_APPEND_UNSAFE(encoded, written, lower);
        normalized.append(encoded, static_cast<std::size_t>(written));
    }
    return normalized;
}

struct TableInfoColumn {
    std::string name;
    std::string type;
    bool notNull;
    int primaryKeyOrder;
};

std::vector<TableInfoColumn> tableInfo(const std::string& table, sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(db, "PRAGMA table_info(" + quotedIdentifier(table) + ")");
    return statement.collectRows([](SQLiteStatement& row) {
        return TableInfoColumn{row.text(1), upperASCII(row.text(2)), row.int64(3) == 1, static_cast<int>(row.int64(5))};
    });
}

std::string storedSQL(const char* query, const std::string& name, const char* context, sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(db, query);
    statement.bindText(1, name);
    if (!statement.nextRow()) {
        throw DictationStoreReadinessError::missingTable(name);
    }
    std::string sql = statement.text(0);
    statement.requireNoFurtherRow(context);
    return sql;
}

std::string schemaObjectSQL(const std::string& table, sqlite3* db) {
    return storedSQL("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ? LIMIT 1", table,
                     "schema object sql", db);
}

std::string triggerSQL(const std::string& trigger, sqlite3* db) {
    return storedSQL("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ? LIMIT 1", trigger,
                     "trigger sql", db);
}

void requireColumnContract(const Contract& contract, const std::string& table, sqlite3* db) {
    const std::vector<TableInfoColumn> columns = tableInfo(table, db);
    const bool matches =
        columns.size() == contract.size() &&
        std::all_of(contract.begin(), contract.end(), [&](const RequiredColumnContract& expected) {
            return std::any_of(columns.begin(), columns.end(), [&](const TableInfoColumn& actual) {
                return actual.name == expected.name && actual.type == expected.type &&
                       actual.notNull == expected.notNull && actual.primaryKeyOrder == expected.primaryKeyOrder;
            });
        });
    if (!matches) {
        throw DictationStoreReadinessError::invalidTable(table);
    }
}

std::vector<std::string> primaryKeyColumns(const std::string& table, sqlite3* db) {
    std::vector<TableInfoColumn> columns = tableInfo(table, db);
    std::erase_if(columns, [](const TableInfoColumn& column) { return column.primaryKeyOrder < 1; });
    std::stable_sort(columns.begin(), columns.end(), [](const auto& a, const auto& b) {
        return a.primaryKeyOrder < b.primaryKeyOrder;
    });
    std::vector<std::string> names;
    for (const auto& column : columns) {
        names.push_back(column.name);
    }
    return names;
}

void requirePrimaryKey(const std::vector<std::string>& expected, const std::string& table, sqlite3* db) {
    if (primaryKeyColumns(table, db) != expected) {
        throw DictationStoreReadinessError::invalidTable(table);
    }
}

bool hasForeignKeys(const std::string& table, sqlite3* db) {
    SQLiteStatement statement =
        SQLiteStatement::prepare(db, "PRAGMA foreign_key_list(" + quotedIdentifier(table) + ")");
    return statement.nextRow();
}

void requireForeignKey(const ForeignKeyExpectation& expected, sqlite3* db) {
    SQLiteStatement statement =
        SQLiteStatement::prepare(db, "PRAGMA foreign_key_list(" + quotedIdentifier(expected.table) + ")");
    while (statement.nextRow()) {
        if (statement.text(2) == expected.referencedTable && statement.text(3) == expected.column &&
            statement.optionalText(4) == expected.referencedColumn &&
            upperASCII(statement.text(6)) == expected.onDelete) {
            return;
        }
    }
    throw DictationStoreReadinessError::invalidTable(expected.table);
}

void requireUniqueIndex(const std::vector<std::string>& expected, const std::string& table, sqlite3* db) {
    std::vector<std::string> candidates;
    {
        SQLiteStatement list = SQLiteStatement::prepare(db, "PRAGMA index_list(" + quotedIdentifier(table) + ")");
        while (list.nextRow()) {
            if (list.int64(2) == 1 && list.int64(4) == 0) {
                candidates.push_back(list.text(1));
            }
        }
    }
    for (const std::string& index : candidates) {
        SQLiteStatement info = SQLiteStatement::prepare(db, "PRAGMA index_info(" + quotedIdentifier(index) + ")");
        if (info.collectRows([](SQLiteStatement& row) { return row.text(2); }) == expected) {
            return;
        }
    }
    throw DictationStoreReadinessError::invalidTable(table);
}

void requireFragments(const std::string& table, const std::vector<std::string>& fragments,
                      const std::string& reportedTable, sqlite3* db) {
    const std::string normalized = normalizedSQL(schemaObjectSQL(table, db));
    for (const std::string& fragment : fragments) {
        if (normalized.find(fragment) == std::string::npos) {
            throw DictationStoreReadinessError::invalidTable(reportedTable);
        }
    }
}

void requireDeletionGuardTrigger(const MeetingMediaDeletionGuardDefinition& definition, sqlite3* db) {
    if (DictationStore::schemaObjectType(definition.name, db) != std::optional<std::string>("trigger")) {
        throw DictationStoreReadinessError::missingTable(definition.name);
    }
    if (normalizedSQL(triggerSQL(definition.name, db)) != normalizedSQL(definition.sql)) {
        throw DictationStoreReadinessError::invalidTable(definition.name);
    }
}

void validateVoiceNoteRecoveryReceiptKey(sqlite3* db) {
    const std::string table = "dictation_recovery_receipts";
    std::vector<std::string> keyColumns;
    for (const auto& column : tableInfo(table, db)) {
        if (column.primaryKeyOrder >= 1) {
            keyColumns.push_back(column.name);
        }
    }
    if (keyColumns != std::vector<std::string>{"recovery_key"} || hasForeignKeys(table, db)) {
        throw DictationStoreReadinessError::invalidTable(table);
    }
}

void validateMeetingStopJobSchema(sqlite3* db) {
    requireColumnContract(stopJobContract(), "meeting_stop_jobs", db);
    requireColumnContract(stopJobMediaContract(), "meeting_stop_job_media", db);
    requirePrimaryKey({"job_id"}, "meeting_stop_jobs", db);
    requirePrimaryKey({"job_id", "role"}, "meeting_stop_job_media", db);
    requireUniqueIndex({"session_id"}, "meeting_stop_jobs", db);
    requireUniqueIndex({"meeting_id"}, "meeting_stop_jobs", db);
    requireForeignKey({"meeting_id", "meeting_stop_jobs", "id", "meetings", "RESTRICT"}, db);
    requireForeignKey({"job_id", "meeting_stop_job_media", "job_id", "meeting_stop_jobs", "CASCADE"}, db);
    requireFragments("meeting_stop_jobs",
                     {"check(statein('promoting','ready','claimed','completed'))",
                      "check(save_policyin('never','prompt','always'))",
                      "check(save_decisionisnullorsave_decisionin('save','discard'))", "check(attempt_count>=0)",
                      "check((state='claimed'andclaim_ownerisnotnullandclaim_expires_at_msisnotnull)or(state!="
                      "'claimed'andclaim_ownerisnullandclaim_expires_at_msisnull))",
                      "check((last_mic_chunk_start_sampleisnull)=(last_mic_chunk_sample_countisnull))",
                      "check((last_system_chunk_start_sampleisnull)=(last_system_chunk_sample_countisnull))",
                      "check(updated_at_ms>=created_at_ms)",
                      "check((state='promoting'andsave_decisionisnull)orstatein('ready','claimed')or(state="
                      "'completed'andsave_decisionisnotnull))",
                      "check(save_decisionisnullor(save_policy='never'andsave_decision='discard')or(save_policy="
                      "'always'andsave_decision='save')orsave_policy='prompt')"},
                     "meeting_stop_jobs", db);
    requireFragments("meeting_stop_job_media",
                     {"check(rolein('last_mic_chunk','last_system_chunk','raw_mic','system_audio','retained_audio'))",
                      "check(byte_count>0)", "check(length(sha256)=64andsha256notglob'*[^0-9a-f]*')",
                      "check((target_deviceisnull)=(target_inodeisnull))"},
                     "meeting_stop_jobs", db);
}

void validateMeetingMediaDeletionOutboxSchema(sqlite3* db) {
    const std::string table = "meeting_media_deletion_outbox";
    requireColumnContract(deletionOutboxContract(), table, db);
    requirePrimaryKey({"entry_id"}, table, db);
    requireUniqueIndex({"evidence_kind", "path", "device", "inode", "byte_count", "sha256", "parent_path",
                        "parent_device", "parent_inode", "root_path", "root_device", "root_inode"},
                       table, db);
    requireFragments(table,
                     {"check(statein('pending','claimed','resolved'))", "check(evidence_kindin('identity','absence'))",
                      "length(sha256)=64andsha256notglob'*[^0-9a-f]*'", "check(attempt_count>=0)",
                      "check(updated_at_ms>=created_at_ms)", "state='claimed'andclaim_ownerisnotnull",
                      "state!='claimed'andclaim_ownerisnull"},
                     table, db);
    for (const auto& definition : meetingMediaDeletionGuardDefinitions()) {
        requireDeletionGuardTrigger(definition, db);
    }
}

void validateMeetingLibraryImportReceiptSchema(sqlite3* db) {
    const std::string table = "meeting_library_import_receipts";
    requireColumnContract(importReceiptContract(), table, db);
    requirePrimaryKey({"source_instance_id", "source_meeting_id"}, table, db);
    if (hasForeignKeys(table, db)) {
        throw DictationStoreReadinessError::invalidTable(table);
    }
    requireFragments(table,
                     {"check(length(source_instance_id)between1and128)", "check(source_meeting_id>0)",
                      "length(payload_sha256)=64andpayload_sha256notglob'*[^0-9a-f]*'",
                      "check(outcomein('baseline','imported','deduplicated'))",
                      "outcome='baseline'anddestination_meeting_idisnull",
                      "outcomein('imported','deduplicated')anddestination_meeting_id>0"},
                     table, db);
}

void validateMeetingCalendarSchema(sqlite3* db) {
    requireColumnContract(calendarContextContract(), "meeting_calendar_context", db);
    requireColumnContract(calendarParticipantContract(), "meeting_calendar_participants", db);
    requirePrimaryKey({"meeting_id"}, "meeting_calendar_context", db);
    requirePrimaryKey({"meeting_id", "participant_index"}, "meeting_calendar_participants", db);
    requireForeignKey({"meeting_id", "meeting_calendar_context", "id", "meetings", "CASCADE"}, db);
    requireForeignKey(
        {"meeting_id", "meeting_calendar_participants", "meeting_id", "meeting_calendar_context", "CASCADE"}, db);
    requireFragments("meeting_calendar_context",
                     {"check(length(event_identifier)between1and2048)",
                      "check(length(calendar_item_identifier)between1and2048)", "check(is_all_dayin(0,1))",
                      "calendar_typein('local','caldav','exchange','subscription','birthday','unknown')",
                      "source_typein('local','exchange','caldav','mobile_me','subscribed','birthdays','unknown')",
                      "event_statusin('none','confirmed','tentative','canceled','unknown')",
                      "availabilityin('not_supported','busy','free','tentative','unavailable','unknown')"},
                     "meeting_calendar_context", db);
    requireFragments("meeting_calendar_participants",
                     {"check(participant_index>=0andparticipant_index<250)",
                      "participant_rolein('unknown','required','optional','chair','non_participant')",
                      "participant_typein('unknown','person','room','resource','group')",
                      "'delegated','completed','in_process'", "check(is_organizerin(0,1))"},
                     "meeting_calendar_context", db);
}

void validateSpeakerProfileAliasSchema(sqlite3* db) {
    requireColumnContract(speakerProfileContract(), "speaker_profiles", db);
    requirePrimaryKey({"id"}, "speaker_profiles", db);
    requireUniqueIndex({"alias_ordinal"}, "speaker_profiles", db);
    requireFragments("speaker_profiles", {"check(alias_ordinalisnulloralias_ordinal>=0)"}, "speaker_profiles", db);
    const std::string state = "speaker_profile_alias_state";
    requireColumnContract(speakerAliasStateContract(), state, db);
    requirePrimaryKey({"singleton"}, state, db);
    requireFragments(state, {"check(singleton=1)", "check(next_ordinal>=0)"}, state, db);

    SQLiteStatement statement = SQLiteStatement::prepare(db, R"sql(SELECT
    (SELECT COUNT(*) FROM speaker_profile_alias_state),
    (SELECT COUNT(*) FROM speaker_profile_alias_state WHERE singleton = 1),
    (SELECT COALESCE(MAX(next_ordinal), -1) FROM speaker_profile_alias_state),
    (SELECT COUNT(*) FROM speaker_profiles
     WHERE (is_owner = 0 AND alias_ordinal IS NULL)
        OR (is_owner != 0 AND alias_ordinal IS NOT NULL)),
    (SELECT COALESCE(MAX(alias_ordinal), -1) FROM speaker_profiles))sql");
    statement.requireRow("speaker profile alias readiness");
    const std::int64_t stateRows = statement.int64(0);
    const std::int64_t singletonRows = statement.int64(1);
    const std::int64_t nextOrdinal = statement.int64(2);
    const std::int64_t ownerRuleViolations = statement.int64(3);
    const std::int64_t largestOrdinal = statement.int64(4);
    statement.requireNoFurtherRow("speaker profile alias readiness");
    if (stateRows != 1 || singletonRows != 1 || ownerRuleViolations != 0 || largestOrdinal >= nextOrdinal) {
        throw DictationStoreReadinessError::invalidTable(state);
    }
}

std::vector<std::string> firstColumnOfEveryRow(const char* sql, sqlite3* db) {
    return SQLiteStatement::prepare(db, sql).collectRows([](SQLiteStatement& row) { return row.text(0); });
}

std::int64_t readinessPragmaValue(const std::string& sql, sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(db, sql);
    statement.requireRow("readiness pragma");
    const std::int64_t value = statement.int64(0);
    statement.requireNoFurtherRow("readiness pragma");
    return value;
}

// The integrity checks read every page of the file once; through SQLite's memory map they read the
// pages in place instead of copying each into the page cache. The map is sized to the file and
// holds only while `check` runs, so the connection's later reads keep their usual cache.
template <typename Check>
void withFileMemoryMapped(sqlite3* db, Check&& check) {
    const std::int64_t previous = readinessPragmaValue("PRAGMA mmap_size", db);
    const std::int64_t fileBytes =
        readinessPragmaValue("PRAGMA page_count", db) * readinessPragmaValue("PRAGMA page_size", db);
    readinessPragmaValue("PRAGMA mmap_size = " + std::to_string(std::max(previous, fileBytes)), db);
    try {
        check();
    } catch (...) {
        // The check's own error is the one to report; a map left larger only costs address space.
        sqlite3_exec(db, ("PRAGMA mmap_size = " + std::to_string(previous)).c_str(), nullptr, nullptr, nullptr);
        throw;
    }
    readinessPragmaValue("PRAGMA mmap_size = " + std::to_string(previous), db);
}

}  // namespace

std::optional<std::string> DictationStore::schemaObjectType(const std::string& name, sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(db, "SELECT type FROM sqlite_master WHERE name = ? LIMIT 1");
    statement.bindText(1, name);
    if (!statement.nextRow()) {
        return std::nullopt;
    }
    std::string type = statement.text(0);
    statement.requireNoFurtherRow("schema object type");
    return type;
}

void DictationStore::validateSchema(sqlite3* db) {
    const std::int32_t version = userVersion(db);
    if (version != latestSchemaVersion) {
        throw DictationStoreReadinessError::unsupportedSchema(version, latestSchemaVersion);
    }
    for (const auto& [table, requiredColumns] : requiredSchema()) {
        if (schemaObjectType(table, db) != std::optional<std::string>("table")) {
            throw DictationStoreReadinessError::missingTable(table);
        }
        const std::set<std::string> present = tableColumns(table, db);
        for (const std::string& column : requiredColumns) {  // std::set iterates in ascending text order
            if (present.count(column) == 0) {
                throw DictationStoreReadinessError::missingColumn(table, column);
            }
        }
    }
    validateVoiceNoteRecoveryReceiptKey(db);
    validateMeetingStopJobSchema(db);
    validateMeetingMediaDeletionOutboxSchema(db);
    validateMeetingLibraryImportReceiptSchema(db);
    validateMeetingCalendarSchema(db);
    validateSpeakerProfileAliasSchema(db);
}

void DictationStore::requireQuickCheck(sqlite3* db) {
    withFileMemoryMapped(db, [db] {
        const std::vector<std::string> rows = firstColumnOfEveryRow("PRAGMA quick_check", db);
        if (rows != std::vector<std::string>{"ok"}) {
            throw DictationStoreReadinessError::quickCheckFailed(static_cast<std::int64_t>(rows.size()));
        }
    });
}

void DictationStore::requireForeignKeyCheck(sqlite3* db) {
    withFileMemoryMapped(db, [db] {
        SQLiteStatement statement = SQLiteStatement::prepare(db, "PRAGMA foreign_key_check");
        std::int64_t issues = 0;
        while (statement.nextRow()) {
            ++issues;
        }
        if (issues > 0) {
            throw DictationStoreReadinessError::foreignKeyCheckFailed(issues);
        }
    });
}

void DictationStore::prepareForUse() {
    if (accessMode_ == DictationStoreAccessMode::readOnlyMeetingLibraryImport) {
        throw MeetingLibraryImportError(MeetingLibraryImportError::Case::destinationRequiresWritableStore);
    }
    if (queue_.isCurrent()) {
        throw DictationStoreError::reentrantOperation();
    }
    queue_.sync([this] {
        try {
            sqlite3* db = connection();
            runMigrations(db);
            validateSchema(db);
            requireQuickCheck(db);
            requireForeignKeyCheck(db);
        } catch (...) {
            closeCachedConnection();
            throw;
        }
    });
}

DictationStore::DatabaseHealth DictationStore::databaseHealth() {
    return withDatabase([](sqlite3* db) {
        const std::int32_t version = userVersion(db);
        const std::vector<std::string> rows = firstColumnOfEveryRow("PRAGMA integrity_check", db);
        const bool ok = rows == std::vector<std::string>{"ok"};
        return DatabaseHealth{version, ok, ok ? 0 : static_cast<std::int64_t>(rows.size())};
    });
}

}  // namespace tandrel
