#include <gtest/gtest.h>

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
