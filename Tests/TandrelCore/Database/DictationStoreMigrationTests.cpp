#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreReadinessError.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionGuardDefinition.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::exec;
using testing::queryInt;
using testing::queryText;

std::vector<std::string> rowsOf(sqlite3* db, const std::string& sql) {
    SQLiteStatement statement = SQLiteStatement::prepare(db, sql);
    std::vector<std::string> rows;
    const int columns = sqlite3_column_count(statement.get());
    while (statement.nextRow()) {
        std::string row;
        for (int column = 0; column < columns; ++column) {
            const auto* text = sqlite3_column_text(statement.get(), column);
            row += (column ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(row);
    }
    return rows;
}

// Every column of every table, as "table|column|TYPE|notnull|default|pk", in table and column order.
std::vector<std::string> columnLayout(sqlite3* db) {
    std::vector<std::string> layout;
    for (const std::string& table :
         rowsOf(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence' ORDER BY rowid")) {
        for (const std::string& column :
             rowsOf(db, "SELECT name, type, \"notnull\", COALESCE(dflt_value, ''), pk FROM pragma_table_info('" +
                            table + "') ORDER BY cid")) {
            layout.push_back(table + "|" + column);
        }
    }
    return layout;
}

std::vector<std::string> fixtureLines(const std::string& name) {
    std::ifstream stream(std::string(TANDREL_TEST_SOURCE_DIR) + "/Fixtures/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

class DictationStoreMigration : public ::testing::Test {
protected:
    fs::path file() const { return directory_ / "recorder.db"; }

    testing::TemporaryDirectory directory_;
};

TEST_F(DictationStoreMigration, NewLibraryReachesVersion26WithTheExactSchema) {
    DictationStore store(file());
    store.prepareForUse();
    auto db = testing::openConnection(file());
    EXPECT_EQ(queryInt(db.get(), "PRAGMA user_version"), 26);

    std::vector<std::string> expectedLayout = fixtureLines("library-schema-v26.txt");
    std::vector<std::string> actualLayout = columnLayout(db.get());
    std::sort(expectedLayout.begin(), expectedLayout.end());
    std::sort(actualLayout.begin(), actualLayout.end());
    EXPECT_EQ(actualLayout, expectedLayout);

    EXPECT_EQ(rowsOf(db.get(), "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
              (std::vector<std::string>{
                  "idx_active_speaker_events_meeting", "idx_computer_use_traces_dictation_id",
                  "idx_dictations_timestamp", "idx_meeting_library_import_receipts_source",
                  "idx_meeting_media_deletion_outbox_claim", "idx_meeting_media_deletion_outbox_path",
                  "idx_meeting_speakers_profile", "idx_meeting_stop_job_media_job", "idx_meeting_stop_jobs_state",
                  "idx_meeting_transcript_checkpoints_meeting", "idx_meetings_calendar_event_id",
                  "idx_meetings_folder", "idx_meetings_start_time", "idx_speaker_profiles_alias_ordinal"}));
    EXPECT_EQ(rowsOf(db.get(), "SELECT name || '|' || tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
              (std::vector<std::string>{"meeting_media_deletion_guard_meeting_insert|meetings",
                                        "meeting_media_deletion_guard_meeting_update|meetings",
                                        "meeting_media_deletion_guard_stop_media_insert|meeting_stop_job_media",
                                        "meeting_media_deletion_guard_stop_media_update|meeting_stop_job_media"}));
    EXPECT_EQ(rowsOf(db.get(), "SELECT singleton, next_ordinal FROM speaker_profile_alias_state"),
              std::vector<std::string>{"1|0"});
    EXPECT_EQ(queryText(db.get(), "SELECT sql FROM sqlite_master WHERE name = 'meeting_media_deletion_guard_meeting_insert'"),
              meetingMediaDeletionGuardDefinitions()[0].sql);
}

TEST(DictationStoreMigrationList, IsAscendingAndEndsAtTheLatestVersion) {
    const auto& migrations = DictationStore::migrations();
    ASSERT_EQ(migrations.size(), 26u);
    for (std::size_t i = 0; i < migrations.size(); ++i) {
        EXPECT_EQ(migrations[i].version, static_cast<std::int32_t>(i + 1));
    }
    EXPECT_EQ(migrations.back().version, DictationStore::latestSchemaVersion);
}

TEST(DeletionGuardDefinition, BuildsTheExactTriggerText) {
    const auto& guards = meetingMediaDeletionGuardDefinitions();
    ASSERT_EQ(guards.size(), 4u);
    EXPECT_EQ(guards[0].sql, R"sql(CREATE TRIGGER meeting_media_deletion_guard_meeting_insert
BEFORE INSERT ON meetings
WHEN EXISTS (
    SELECT 1 FROM meeting_media_deletion_outbox retired
    WHERE retired.state = 'resolved'
      AND tandrel_media_path_key(retired.path) IN (
        tandrel_media_path_key(NEW.mic_audio_path),
            tandrel_media_path_key(NEW.system_audio_path),
            tandrel_media_path_key(NEW.saved_recording_path)
      )
)
BEGIN
    SELECT RAISE(ABORT, 'retired meeting media path');
END)sql");
    EXPECT_EQ(guards[2].sql, R"sql(CREATE TRIGGER meeting_media_deletion_guard_stop_media_insert
BEFORE INSERT ON meeting_stop_job_media
WHEN EXISTS (
    SELECT 1 FROM meeting_media_deletion_outbox retired
    WHERE retired.state = 'resolved'
      AND tandrel_media_path_key(retired.path) IN (
        tandrel_media_path_key(NEW.source_path),
            tandrel_media_path_key(NEW.target_path)
      )
)
BEGIN
    SELECT RAISE(ABORT, 'retired meeting media path');
END)sql");
    EXPECT_EQ(guards[1].sql.substr(0, guards[1].sql.find(" ON ")),
              "CREATE TRIGGER meeting_media_deletion_guard_meeting_update\n"
              "BEFORE UPDATE OF mic_audio_path, system_audio_path, saved_recording_path");
}

TEST_F(DictationStoreMigration, NewerLibraryIsRefusedAndLeftByteIdentical) {
    {
        auto db = testing::openConnection(file());
        // A library written by a newer version of the app, in write-ahead-log mode as every library is.
        exec(db.get(), "PRAGMA journal_mode=WAL; CREATE TABLE meetings (id INTEGER); PRAGMA user_version = 27");
    }
    const std::string before = testing::fileBytes(file());
    DictationStore store(file());
    try {
        store.prepareForUse();
        FAIL();
    } catch (const DictationStoreReadinessError& error) {
        EXPECT_EQ(error, DictationStoreReadinessError::unsupportedSchema(27, 26));
        EXPECT_EQ(error.description(), "The database schema version 27 is newer than this app supports (26).");
    }
    EXPECT_TRUE(testing::fileBytes(file()) == before);
}

TEST(DictationStoreReadinessErrorText, AnUnsupportedSchemaSaysHowItsVersionCompares) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {27, "The database schema version 27 is newer than this app supports (26)."},
        {26, "The database schema version 26 is not the version this app supports (26)."},
        {20, "The database schema version 20 is not the version this app supports (26)."},
    };
    for (const auto& [found, text] : cases) {
        EXPECT_EQ(DictationStoreReadinessError::unsupportedSchema(found, 26).description(), text) << found;
    }
}

TEST_F(DictationStoreMigration, LibraryFromBeforeNumberedMigrationsKeepsItsRows) {
    {
        auto db = testing::openConnection(file());
        exec(db.get(), R"sql(
            CREATE TABLE meetings (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, calendar_event_id TEXT,
                start_time TEXT NOT NULL, end_time TEXT, duration_seconds REAL, raw_transcript TEXT,
                formatted_notes TEXT, mic_audio_path TEXT, system_audio_path TEXT, word_count INTEGER NOT NULL DEFAULT 0,
                created_at TEXT DEFAULT (datetime('now')));
            INSERT INTO meetings (title, start_time, raw_transcript) VALUES ('Standup', '2024-01-02T09:00:00Z', 'hello');
            INSERT INTO meetings (title, start_time) VALUES ('Review', '2024-01-03T10:00:00Z');)sql");
    }
    DictationStore store(file());
    store.prepareForUse();
    auto db = testing::openConnection(file());
    EXPECT_EQ(queryInt(db.get(), "PRAGMA user_version"), 26);
    EXPECT_EQ(rowsOf(db.get(), "SELECT title, raw_transcript, meeting_status, manual_notes, source, folder_id "
                               "FROM meetings ORDER BY id"),
              (std::vector<std::string>{"Standup|hello|completed||meeting|", "Review||completed||meeting|"}));
    // Added columns follow the ones that existed before.
    EXPECT_EQ(queryText(db.get(), "SELECT group_concat(name, ',') FROM pragma_table_info('meetings') WHERE cid >= 12"),
              "folder_id,selected_template_id,selected_template_name,selected_template_kind,selected_template_prompt,"
              "saved_recording_path,meeting_status,manual_notes,source,cleaned_transcript");
}

TEST_F(DictationStoreMigration, FailingStepRollsBackAndKeepsTheEarlierVersion) {
    DictationStore store(file());
    store.prepareForUse();
    {
        auto db = testing::openConnection(file());
        exec(db.get(), "DROP TABLE meeting_stop_job_media; PRAGMA user_version = 19");
    }
    try {
        store.prepareForUse();
        FAIL();
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.description(), "table meeting_stop_jobs already exists");
    }
    auto db = testing::openConnection(file());
    EXPECT_EQ(queryInt(db.get(), "PRAGMA user_version"), 19);
    EXPECT_EQ(queryInt(db.get(), "SELECT count(*) FROM sqlite_master WHERE name = 'meeting_stop_job_media'"), 0);
}

TEST_F(DictationStoreMigration, AliasOrdinalsAreBackfilledAfterTheLargestStoredOne) {
    DictationStore store(file());
    store.prepareForUse();
    {
        auto db = testing::openConnection(file());
        exec(db.get(), R"sql(
            DROP INDEX idx_speaker_profiles_alias_ordinal;
            DROP TABLE speaker_profile_alias_state;
            INSERT INTO speaker_profiles (id, is_owner, embedding, embedding_dim, created_at, alias_ordinal)
                VALUES ('A', 1, '', 0, '2024-01-01', NULL), ('B', 0, '', 0, '2024-01-02', NULL),
                       ('C', 0, '', 0, NULL, NULL), ('D', 0, '', 0, '2024-01-01', 5);
            PRAGMA user_version = 25;)sql");
    }
    store.prepareForUse();
    auto db = testing::openConnection(file());
    EXPECT_EQ(rowsOf(db.get(), "SELECT id, COALESCE(alias_ordinal, 'NULL') FROM speaker_profiles ORDER BY id"),
              (std::vector<std::string>{"A|NULL", "B|7", "C|6", "D|5"}));
    EXPECT_EQ(queryInt(db.get(), "SELECT next_ordinal FROM speaker_profile_alias_state"), 8);
}

TEST_F(DictationStoreMigration, RetiredMediaPathIsRefusedUnderEverySpelling) {
    // A root folder that is a link to a long-root folder, as on systems that alias /var: the
    // retired path stored in the long spelling is matched wherever the file system resolves it.
    const std::string base = fs::canonical(directory_.path()).string();
    fs::create_directories(base + "/private/var/folders/x");
    fs::create_directory_symlink(base + "/private/var", base + "/var");
    const std::string retired = base + "/private/var/folders/x/a.wav";
    DictationStore store(file());
    store.prepareForUse();
    const auto insertMeeting = [&](const std::optional<std::string>& micPath) {
        store.withDatabase([&](sqlite3* db) {
            SQLiteStatement insert =
                SQLiteStatement::prepare(db, "INSERT INTO meetings (title, start_time, mic_audio_path) VALUES ('m', 't', ?)");
            insert.bindOptionalText(1, micPath);
            insert.stepDone();
        });
    };
    insertMeeting(base + "/var/folders/x/A.WAV");
    store.withDatabase([&](sqlite3* db) {
        SQLiteStatement insert = SQLiteStatement::prepare(db, R"sql(INSERT INTO meeting_media_deletion_outbox (entry_id,
            batch_id, evidence_kind, path, device, inode, byte_count, sha256, parent_path, parent_device, parent_inode,
            root_path, root_device, root_inode, state, created_at_ms, updated_at_ms) VALUES ('e1', 'b1', 'absence', ?1,
            0, 0, 0, '', ?2, 0, 0, ?3, 1, 1, 'resolved', 1, 1))sql");
        insert.bindText(1, retired);
        insert.bindText(2, base + "/private/var/folders/x");
        insert.bindText(3, base + "/private/var");
        insert.stepDone();
    });
    for (const std::string& spelling : {base + "/var/folders/x/A.WAV", retired, base + "/var/folders/x/../x/./a.wav",
                                        base + "/var/folders/x/\xEF\xBC\xA1.wav"}) {
        try {
            insertMeeting(spelling);
            FAIL() << spelling;
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.code(), SQLITE_CONSTRAINT) << spelling;
            EXPECT_EQ(error.description(), "retired meeting media path") << spelling;
        }
    }
    EXPECT_NO_THROW(insertMeeting(std::nullopt));
    EXPECT_NO_THROW(insertMeeting(base + "/var/folders/x/b.wav"));
    // The guard also covers changing a path to a retired one; a folder that is no link to the
    // retired one names another file, whatever its letters.
    const auto setSystemAudioPath = [&](const std::string& path) {
        store.withDatabase([&](sqlite3* db) {
            SQLiteStatement update =
                SQLiteStatement::prepare(db, "UPDATE meetings SET system_audio_path = ? WHERE mic_audio_path = ?");
            update.bindText(1, path);
            update.bindText(2, base + "/var/folders/x/b.wav");
            update.stepDone();
        });
    };
    EXPECT_THROW(setSystemAudioPath(base + "/private/var/folders/X/A.wav"), LibraryError);
    EXPECT_NO_THROW(setSystemAudioPath(base + "/VAR/folders/x/a.wav"));
    EXPECT_NO_THROW(setSystemAudioPath("/private/var/folders/x/a.wav"));
}

TEST_F(DictationStoreMigration, TwoProcessesMigratingOneNewFileBothSucceed) {
    std::vector<pid_t> children;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    for (int i = 0; i < 2; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char go;
            close(ready[1]);
            _exit(read(ready[0], &go, 1) == 1 ? [&] {
                try {
                    DictationStore(file()).prepareForUse();
                    return 0;
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "migration in child failed: %s\n", error.what());
                    return 1;
                }
            }()
                                              : 2);
        }
        children.push_back(child);
    }
    close(ready[0]);
    ASSERT_EQ(write(ready[1], "gg", 2), 2);  // release both at once
    close(ready[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto db = testing::openConnection(file());
    EXPECT_EQ(queryInt(db.get(), "PRAGMA user_version"), 26);
    EXPECT_NO_THROW(DictationStore(file()).prepareForUse());
}

}  // namespace
}  // namespace tandrel
