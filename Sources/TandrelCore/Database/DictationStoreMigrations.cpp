#include <string>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreMigrationTexts.hpp"
#include "TandrelCore/Database/DictationStoreReadinessError.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionGuardDefinition.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Database/SQLiteText.hpp"

namespace tandrel {

namespace {

using Operation = DictationStoreMigrationOperation;

Operation sql(std::string text) { return {Operation::Sql{std::move(text)}}; }

Operation addColumn(std::string table, std::string name, std::string definition) {
    return {Operation::AddColumn{std::move(table), std::move(name), std::move(definition)}};
}

// M21: the outbox table, then the four guard triggers joined by ";" and two line breaks.
std::string outboxMigrationText() {
    std::string text = migration_texts::kM21;
    const auto& guards = meetingMediaDeletionGuardDefinitions();
    for (std::size_t i = 0; i < guards.size(); ++i) {
        text += guards[i].sql;
        text += i + 1 < guards.size() ? ";\n\n" : ";";
    }
    return text;
}

std::vector<Operation> speakerSuggestionColumns() {
    return {addColumn("meeting_speakers", "suggested_name", "TEXT"),
            addColumn("meeting_speakers", "suggestion_source", "TEXT")};
}

std::vector<DictationStoreMigration> buildMigrations() {
    return {
        {1, {sql(migration_texts::kM1)}},
        {2, {sql(migration_texts::kM2)}},
        {3, {addColumn("meetings", "folder_id", "INTEGER REFERENCES meeting_folders(id)")}},
        {4, {addColumn("meetings", "selected_template_id", "TEXT")}},
        {5, {addColumn("meetings", "selected_template_name", "TEXT")}},
        {6, {addColumn("meetings", "selected_template_kind", "TEXT")}},
        {7, {addColumn("meetings", "selected_template_prompt", "TEXT")}},
        {8, {addColumn("meetings", "saved_recording_path", "TEXT")}},
        {9, {addColumn("meetings", "meeting_status", "TEXT NOT NULL DEFAULT 'completed'")}},
        {10, {addColumn("meetings", "manual_notes", "TEXT NOT NULL DEFAULT ''")}},
        {11, {addColumn("meetings", "source", "TEXT NOT NULL DEFAULT 'meeting'")}},
        {12, {addColumn("meetings", "cleaned_transcript", "TEXT")}},
        {13, {addColumn("dictations", "source", "TEXT NOT NULL DEFAULT 'dictation'")}},
        {14, {sql("CREATE INDEX IF NOT EXISTS idx_meetings_folder ON meetings(folder_id)")}},
        {15, {sql(migration_texts::kM15)}},
        {16, speakerSuggestionColumns()},
        {17, {sql(migration_texts::kM17)}},
        {18, speakerSuggestionColumns()},
        {19, {sql(migration_texts::kM19)}},
        {20, {sql(migration_texts::kM20)}},
        {21, {sql(outboxMigrationText())}},
        {22,
         {addColumn("meeting_stop_jobs", "transcription_backend", "TEXT NOT NULL DEFAULT ''"),
          addColumn("meeting_stop_jobs", "transcription_model", "TEXT NOT NULL DEFAULT ''"),
          addColumn("meeting_stop_jobs", "transcription_language", "TEXT NOT NULL DEFAULT ''"),
          addColumn("meeting_stop_jobs", "recovery_save_decision", "TEXT")}},
        {23, {sql(migration_texts::kM23)}},
        {24, {sql(migration_texts::kM24)}},
        {25, {sql(migration_texts::kM25)}},
        {26,
         {addColumn("speaker_profiles", "alias_ordinal",
                    "INTEGER CHECK (alias_ordinal IS NULL OR alias_ordinal >= 0)"),
          sql(migration_texts::kM26)}},
    };
}

void runMigrationOperation(const Operation& operation, sqlite3* db) {
    if (const auto* script = std::get_if<Operation::Sql>(&operation.operation)) {
        DictationStore::execute(db, script->text);
        return;
    }
    const auto& column = std::get<Operation::AddColumn>(operation.operation);
    if (DictationStore::tableColumns(column.table, db).count(column.name) != 0) {
        return;
    }
    DictationStore::execute(db, "ALTER TABLE " + quotedIdentifier(column.table) + " ADD COLUMN " +
                                    quotedIdentifier(column.name) + " " + column.definition);
}

void runMigrationStep(const DictationStoreMigration& migration, sqlite3* db) {
    DictationStore::execute(db, "BEGIN IMMEDIATE TRANSACTION");
    try {
        const std::int32_t version = DictationStore::userVersion(db);
        if (version > DictationStore::latestSchemaVersion) {
            throw DictationStoreReadinessError::unsupportedSchema(version, DictationStore::latestSchemaVersion);
        }
        if (version >= migration.version) {
            DictationStore::execute(db, "COMMIT");
            return;
        }
        for (const Operation& operation : migration.operations) {
            runMigrationOperation(operation, db);
        }
        DictationStore::execute(db, "PRAGMA user_version = " + std::to_string(migration.version));
        DictationStore::execute(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace

const std::vector<DictationStoreMigration>& DictationStore::migrations() {
    static const std::vector<DictationStoreMigration> list = buildMigrations();
    return list;
}

std::int32_t DictationStore::userVersion(sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(db, "PRAGMA user_version");
    statement.requireRow("user_version");
    const auto version = static_cast<std::int32_t>(sqlite3_column_int(statement.get(), 0));
    statement.requireNoFurtherRow("user_version");
    return version;
}

void DictationStore::runMigrations(sqlite3* db, std::int32_t throughVersion) {
    std::int32_t current = userVersion(db);
    const std::int32_t latest = migrations().back().version;
    if (current > latest) {
        throw DictationStoreReadinessError::unsupportedSchema(current, latest);
    }
    for (const DictationStoreMigration& migration : migrations()) {
        if (migration.version > throughVersion) {
            break;
        }
        if (migration.version > current) {
            runMigrationStep(migration, db);
            current = migration.version;
        }
    }
}

std::set<std::string> DictationStore::tableColumns(const std::string& table, sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(db, "PRAGMA table_info(" + quotedIdentifier(table) + ")");
    std::set<std::string> columns;
    while (statement.nextRow()) {
        columns.insert(statement.text(1));
    }
    return columns;
}

}  // namespace tandrel
