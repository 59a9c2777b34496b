#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreReadinessError.hpp"
#include "TandrelCore/LibraryRecords/MeetingLibraryImportError.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using testing::exec;

// Rebuilds `table` from `createSQL` with its rows, as a library damaged by hand would be.
std::string recreated(const std::string& table, const std::string& createSQL) {
    return "PRAGMA foreign_keys=OFF; ALTER TABLE " + table + " RENAME TO damaged_old; " + createSQL +
           "; DROP TABLE damaged_old;";
}

class DictationStoreReadiness : public ::testing::Test {
protected:
    void SetUp() override { DictationStore(file()).prepareForUse(); }

    std::filesystem::path file() const { return directory_ / "recorder.db"; }

    void damage(const std::string& sql) {
        auto db = testing::openConnection(file());
        exec(db.get(), "PRAGMA legacy_alter_table=ON; " + sql);
    }

    // The description of the error that preparing the damaged library fails with.
    std::string preparationFailure() {
        try {
            DictationStore(file()).prepareForUse();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "prepared";
    }

    testing::TemporaryDirectory directory_;
};

TEST_F(DictationStoreReadiness, PreparedLibraryPassesAgainAndReportsHealth) {
    DictationStore store(file());
    EXPECT_NO_THROW(store.prepareForUse());
    EXPECT_EQ(store.databaseHealth(), (DictationStore::DatabaseHealth{26, true, 0}));
}

TEST_F(DictationStoreReadiness, OlderVersionIsMigratedBeforeTheChecks) {
    damage("PRAGMA user_version = 25");
    EXPECT_EQ(preparationFailure(), "prepared");
}

// Every row of every table of the library, column by column as `quote()` spells it, in row order;
// only the columns a table had when `columnsOf` was taken.
using TableColumns = std::map<std::string, std::vector<std::string>>;

TableColumns userTableColumns(sqlite3* db) {
    TableColumns columns;
    for (const std::string& table :
         testing::queryTexts(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                 "ORDER BY name")) {
        columns[table] = testing::queryTexts(db, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
    }
    return columns;
}

std::map<std::string, std::vector<std::string>> tableRows(sqlite3* db, const TableColumns& columns) {
    std::map<std::string, std::vector<std::string>> rows;
    for (const auto& [table, names] : columns) {
        std::string row = "''";
        for (const std::string& name : names) {
            row += " || '|' || quote(\"" + name + "\")";
        }
        rows[table] = testing::queryTexts(db, "SELECT " + row + " FROM \"" + table + "\" ORDER BY 1");
    }
    return rows;
}

// A library written by an older release (the migrations through 19, rows inserted with that schema's
// SQL) is migrated to the latest version with every row kept and passes the readiness checks.
TEST_F(DictationStoreReadiness, LibraryOfAnOlderReleaseIsUpgradedWithEveryRowKept) {
    const std::filesystem::path older = directory_ / "older.db";
    TableColumns columnsAt19;
    std::map<std::string, std::vector<std::string>> rowsAt19;
    {
        auto db = testing::openConnection(older);
        DictationStore::runMigrations(db.get(), 19);
        ASSERT_EQ(DictationStore::userVersion(db.get()), 19);
        ASSERT_FALSE(DictationStore::schemaObjectType("meeting_stop_jobs", db.get()));
        exec(db.get(), R"sql(
            INSERT INTO meeting_folders (id, name, sort_order, created_at) VALUES (3, 'Clients', 1, '2024-01-02 03:04:05');
            INSERT INTO meetings (id, title, calendar_event_id, start_time, end_time, duration_seconds, raw_transcript,
                formatted_notes, mic_audio_path, system_audio_path, saved_recording_path, meeting_status, manual_notes,
                word_count, selected_template_id, selected_template_name, selected_template_kind,
                selected_template_prompt, source, created_at, folder_id, cleaned_transcript)
            VALUES (1, 'Planning', 'event-1', '2024-01-02T09:00:00Z', '2024-01-02T09:30:00Z', 1800, 'hello there',
                '# Notes', '/media/mic.wav', '/media/system.wav', '/media/saved.m4a', 'completed', 'mine', 3,
                'standup', 'Stand-up', 'custom', 'Summarise', 'meeting', '2024-01-02 09:31:00', 3, 'Hello there.'),
                (2, 'Imported call', NULL, '2024-02-01T10:00:00Z', NULL, NULL, '', '', NULL, NULL, NULL,
                'note_only', '', 0, NULL, NULL, NULL, NULL, 'audio_import', '2024-02-01 10:00:00', NULL, NULL),
                (3, 'Weekly', 'event-2', '2024-03-01T10:00:00Z', NULL, 60, 'a b', '', NULL, NULL, NULL,
                'failed', '', 2, NULL, NULL, NULL, NULL, 'meeting', '2024-03-01 10:01:00', NULL, NULL);
            INSERT INTO meeting_transcript_checkpoints (meeting_id, timestamp_label, speaker, start_seconds, end_seconds,
                text, created_at) VALUES (3, '00:01', 'Alex', 1, 2, 'a b', '2024-03-01 10:00:30');
            INSERT INTO speaker_profiles (id, name, is_owner, embedding, embedding_dim, duration_seconds, update_count,
                source, created_at, updated_at)
            VALUES ('owner', 'Me', 1, 'AAAAAA==', 1, 40, 4, 'owner', '2024-01-01 00:00:00', '2024-01-05 00:00:00'),
                ('b-later', NULL, 0, 'AAAAAA==', 1, 12, 1, 'auto', '2024-01-03 00:00:00', '2024-01-03 00:00:00'),
                ('a-earlier', 'Alex', 0, 'AAAAAA==', 1, 30, 2, 'manual', '2024-01-02 00:00:00', '2024-01-04 00:00:00');
            INSERT INTO meeting_speakers (meeting_id, cluster_key, display_label, profile_id, similarity, speech_seconds,
                embedding, created_at, suggested_name, suggestion_source)
            VALUES (1, 'S1', 'Alex', 'a-earlier', 0.91, 30, 'AAAAAA==', '2024-01-02 09:31:00', NULL, NULL),
                (1, 'S2', 'Speaker 2', 'b-later', NULL, 12, NULL, '2024-01-02 09:31:00', 'Sam', 'calendar');
            INSERT INTO active_speaker_events (meeting_id, event_index, timestamp_seconds, name)
            VALUES (1, 0, 1.5, 'Alex'), (1, 1, 9.25, 'Sam');
            INSERT INTO dictations (id, timestamp, duration_seconds, raw_text, app_context, word_count, source,
                started_at, ended_at, created_at)
            VALUES (1, '2024-01-02T08:00:00Z', 2.5, 'note to self', 'Editor', 3, 'voice_note', '2024-01-02T07:59:57Z',
                '2024-01-02T08:00:00Z', '2024-01-02 08:00:00');
            INSERT INTO computer_use_traces (dictation_id, final_status, final_message, trace_json, created_at)
            VALUES (1, 'done', 'ok', '[]', '2024-01-02 08:00:01');
            INSERT INTO dictation_recovery_receipts (recovery_key, payload_sha256, dictation_id, committed_at)
            VALUES ('0b5a3c1e-8f7d-4e2a-9c6b-1d2e3f4a5b6c', ')sql" + std::string(64, 'a') + R"sql(', 1,
                '2024-01-02 08:00:02');
        )sql");
        columnsAt19 = userTableColumns(db.get());
        rowsAt19 = tableRows(db.get(), columnsAt19);
    }

    DictationStore store(older);
    ASSERT_NO_THROW(store.prepareForUse());
    EXPECT_EQ(store.databaseHealth(), (DictationStore::DatabaseHealth{26, true, 0}));
    store.withDatabase([&](sqlite3* db) {
        EXPECT_EQ(tableRows(db, columnsAt19), rowsAt19);
        // The new tables start empty, except the alias counter, which follows the profiles.
        for (const auto& [table, names] : userTableColumns(db)) {
            if (!columnsAt19.count(table) && table != "speaker_profile_alias_state") {
                EXPECT_EQ(testing::queryInt(db, "SELECT count(*) FROM \"" + table + "\""), 0) << table;
            }
        }
        EXPECT_EQ(testing::queryInt(db, "SELECT next_ordinal FROM speaker_profile_alias_state"), 2);
    });

    // The store reads the old rows as its own: aliases go to the profiles other than the owner's
    // in creation order, the calendar-linked meetings are found by their events.
    std::map<std::string, std::optional<std::int64_t>> aliases;
    for (const SpeakerProfileRecord& profile : store.speakerProfiles()) {
        aliases[profile.id] = profile.aliasOrdinal;
    }
    EXPECT_EQ(aliases, (std::map<std::string, std::optional<std::int64_t>>{
                           {"a-earlier", 0}, {"b-later", 1}, {"owner", std::nullopt}}));
    const std::optional<MeetingRecord> planning = store.meetingByCalendarEventID("event-1");
    ASSERT_TRUE(planning);
    EXPECT_EQ(planning->id, 1);
    EXPECT_EQ(planning->folderID, 3);
    EXPECT_EQ(planning->selectedTemplateKind, MeetingTemplateKind::custom);
    EXPECT_EQ(planning->cleanedTranscript, "Hello there.");
    EXPECT_EQ(store.meetingByCalendarEventID("event-2")->status, MeetingStatus::failed);
    EXPECT_EQ(store.meeting(2)->source, MeetingSource::audioImport);
    EXPECT_EQ(store.meetingCalendarContext(1), std::nullopt);
    EXPECT_EQ(store.meetingSpeakers(1).size(), 2u);
    EXPECT_EQ(store.activeSpeakerEvents(1).size(), 2u);
    EXPECT_EQ(store.liveTranscriptCheckpointText(3), "[00:01] Alex: a b");
    EXPECT_EQ(store.dictation(1)->source, "voice_note");
    // The library accepts writes again: a new profile takes the next alias.
    store.upsertSpeakerProfile({"c-new", std::nullopt, false, "AAAAAA==", 1, 1, 1, "auto", "", "", std::nullopt});
    for (const SpeakerProfileRecord& profile : store.speakerProfiles()) {
        if (profile.id == "c-new") {
            EXPECT_EQ(profile.aliasOrdinal, 2);
        }
    }
}

TEST_F(DictationStoreReadiness, ReportsTheFirstBrokenContract) {
    const struct {
        const char* name;
        std::string damage;
        std::string failure;
    } cases[] = {
        {"dropped table", "DROP TABLE speaker_samples", "The database is missing required table speaker_samples."},
        {"view in place of a table", "DROP TABLE speaker_samples; CREATE VIEW speaker_samples AS SELECT 1",
         "The database is missing required table speaker_samples."},
        {"missing columns, first in text order",
         recreated("meetings", "CREATE TABLE meetings (id INTEGER PRIMARY KEY, title TEXT NOT NULL, "
                               "calendar_event_id TEXT, start_time TEXT NOT NULL, end_time TEXT, duration_seconds REAL, "
                               "raw_transcript TEXT, formatted_notes TEXT, mic_audio_path TEXT, system_audio_path TEXT, "
                               "saved_recording_path TEXT, meeting_status TEXT, manual_notes TEXT, word_count INTEGER, "
                               "selected_template_id TEXT, selected_template_name TEXT, selected_template_kind TEXT, "
                               "selected_template_prompt TEXT, source TEXT, created_at TEXT)"),
         "The database is missing required column meetings.cleaned_transcript."},
        {"extra column on a contract table", "ALTER TABLE meeting_stop_jobs ADD COLUMN extra TEXT",
         "The database table meeting_stop_jobs does not match the required contract."},
        {"changed guard message",
         "DROP TRIGGER meeting_media_deletion_guard_meeting_insert; CREATE TRIGGER "
         "meeting_media_deletion_guard_meeting_insert BEFORE INSERT ON meetings WHEN EXISTS (SELECT 1 FROM "
         "meeting_media_deletion_outbox retired WHERE retired.state = 'resolved' AND "
         "tandrel_media_path_key(retired.path) IN (tandrel_media_path_key(NEW.mic_audio_path), "
         "tandrel_media_path_key(NEW.system_audio_path), tandrel_media_path_key(NEW.saved_recording_path))) BEGIN "
         "SELECT RAISE(ABORT, 'retired path'); END",
         "The database table meeting_media_deletion_guard_meeting_insert does not match the required contract."},
        {"dropped guard", "DROP TRIGGER meeting_media_deletion_guard_stop_media_update",
         "The database is missing required table meeting_media_deletion_guard_stop_media_update."},
        {"foreign key on recovery receipts",
         recreated("dictation_recovery_receipts",
                   "CREATE TABLE dictation_recovery_receipts (recovery_key TEXT PRIMARY KEY, payload_sha256 TEXT NOT "
                   "NULL, dictation_id INTEGER NOT NULL REFERENCES dictations(id), committed_at TEXT NOT NULL DEFAULT "
                   "(datetime('now')))"),
         "The database table dictation_recovery_receipts does not match the required contract."},
        {"empty alias state", "DELETE FROM speaker_profile_alias_state",
         "The database table speaker_profile_alias_state does not match the required contract."},
        {"owner holding an ordinal",
         "INSERT INTO speaker_profiles (id, is_owner, embedding, embedding_dim, alias_ordinal) VALUES ('o', 1, '', 0, 0);"
         "UPDATE speaker_profile_alias_state SET next_ordinal = 1",
         "The database table speaker_profile_alias_state does not match the required contract."},
        {"guest without an ordinal",
         "INSERT INTO speaker_profiles (id, is_owner, embedding, embedding_dim) VALUES ('g', 0, '', 0)",
         "The database table speaker_profile_alias_state does not match the required contract."},
        {"counter not past the largest ordinal",
         "INSERT INTO speaker_profiles (id, is_owner, embedding, embedding_dim, alias_ordinal) VALUES ('g', 0, '', 0, 3);"
         "UPDATE speaker_profile_alias_state SET next_ordinal = 3",
         "The database table speaker_profile_alias_state does not match the required contract."},
        {"dangling foreign key",
         "PRAGMA foreign_keys=OFF; INSERT INTO meetings (title, start_time) VALUES ('m', 't');"
         "INSERT INTO meeting_speakers (meeting_id, cluster_key, display_label, profile_id) VALUES (1, 'c', 'S', 'gone')",
         "SQLite foreign-key check reported 1 issue(s)."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testing::TemporaryDirectory caseDirectory;  // each case damages a library of its own
        const auto caseFile = caseDirectory / "recorder.db";
        DictationStore(caseFile).prepareForUse();
        {
            auto db = testing::openConnection(caseFile);
            exec(db.get(), "PRAGMA legacy_alter_table=ON; " + testCase.damage);
        }
        try {
            DictationStore(caseFile).prepareForUse();
            ADD_FAILURE() << "prepared";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), testCase.failure);
        }
    }
}

TEST_F(DictationStoreReadiness, TheChecksLeaveTheConnectionsMemoryMapAsTheyFoundIt) {
    auto db = testing::openConnection(file());
    const auto mapSize = [&] { return testing::queryText(db.get(), "PRAGMA mmap_size"); };
    for (const char* before : {"0", "4096"}) {
        SCOPED_TRACE(before);
        exec(db.get(), std::string("PRAGMA mmap_size = ") + before);
        EXPECT_NO_THROW(DictationStore::requireQuickCheck(db.get()));
        EXPECT_NO_THROW(DictationStore::requireForeignKeyCheck(db.get()));
        EXPECT_EQ(mapSize(), before);
    }
    exec(db.get(), "PRAGMA foreign_keys=OFF; INSERT INTO meeting_transcript_checkpoints "
                   "(meeting_id, timestamp_label, speaker, start_seconds, end_seconds, text) VALUES (999, '', '', 0, 0, '')");
    exec(db.get(), "PRAGMA mmap_size = 0");
    EXPECT_THROW(DictationStore::requireForeignKeyCheck(db.get()), DictationStoreReadinessError);
    EXPECT_EQ(mapSize(), "0");
}

TEST_F(DictationStoreReadiness, AcceptsExtraMeetingColumnsAndRespacedGuards) {
    damage("ALTER TABLE meetings ADD COLUMN extra TEXT;"
           "DROP TRIGGER meeting_media_deletion_guard_stop_media_insert;"
           "create   trigger meeting_media_deletion_guard_stop_media_insert before insert on meeting_stop_job_media "
           "when exists (select 1 from meeting_media_deletion_outbox retired where retired.state = 'resolved' and "
           "tandrel_media_path_key(retired.path) in (tandrel_media_path_key(new.source_path), "
           "tandrel_media_path_key(new.target_path))) begin select raise(abort, 'retired meeting media path'); end");
    EXPECT_EQ(preparationFailure(), "prepared");
}

TEST_F(DictationStoreReadiness, FailedPreparationClosesTheConnectionAndAFixedLibraryPreparesAgain) {
    DictationStore store(file());
    store.prepareForUse();
    damage("DELETE FROM speaker_profile_alias_state");
    EXPECT_THROW(store.prepareForUse(), DictationStoreReadinessError);
    damage("INSERT INTO speaker_profile_alias_state (singleton, next_ordinal) VALUES (1, 0)");
    EXPECT_NO_THROW(store.prepareForUse());
}

TEST_F(DictationStoreReadiness, ReadOnlyStoreIsRefusedWithoutTouchingTheFile) {
    const std::string before = testing::fileBytes(file());
    DictationStore store(file(), DictationStoreAccessMode::readOnlyMeetingLibraryImport);
    try {
        store.prepareForUse();
        FAIL();
    } catch (const MeetingLibraryImportError& error) {
        EXPECT_EQ(error.errorCase(), MeetingLibraryImportError::Case::destinationRequiresWritableStore);
        EXPECT_STREQ(error.what(), "Meeting-library destination operations require a writable store.");
    }
    EXPECT_TRUE(testing::fileBytes(file()) == before);
}

}  // namespace
}  // namespace tandrel
