#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

std::string key(const std::string& path) { return DictationStore::meetingMediaPathComparisonKey(path); }

TEST(MediaPathKey, MakesEverySpellingOfOneFileEqual) {
    // Below folders that are no links here, so only the spelling changes.
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {"/var/folders/x/../x/Ab.WAV", "/var/folders/x/ab.wav"},
        {"/var/folders/x/\xEF\xBD\x81\xEF\xBD\x82.wav", "/var/folders/x/ab.wav"},  // full-width "ab"
        {"/var", "/var"},
        {"/variable/a.wav", "/variable/a.wav"},
        {"/VAR/a.wav", "/var/a.wav"},
        {"/tmp//./notes/CAF\xC3\x89.wav", "/tmp/notes/caf\xC3\xA9.wav"},
        {"/tmp/notes/cafe\xCC\x81.wav", "/tmp/notes/caf\xC3\xA9.wav"},  // decomposed e-acute
        {"/etc/x/A.wav", "/etc/x/a.wav"},
        // A long-root spelling names its own path unless the file system links it somewhere.
        {"/private/tmp/notes/A.wav", "/private/tmp/notes/a.wav"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(key(testCase.path), testCase.expected) << testCase.path;
    }
}

TEST(MediaPathKey, RootFoldersOfThisSystemKeepTheirOwnSpelling) {
    // A recording below /tmp, /var or /etc is matched under the path the file system uses for it.
    testing::TemporaryDirectory directory;
    std::string real = fs::canonical(directory.path()).string();
    EXPECT_EQ(key(real + "/Meeting.wav"), key(real + "/meeting.wav"));
    std::transform(real.begin(), real.end(), real.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(key(real + "/meeting.wav"), real + "/meeting.wav");
    EXPECT_NE(key("/tmp/a.wav"), key("/private/tmp/a.wav"));
}

TEST(MediaPathKey, RejectsPathsThatNameNoFile) {
    for (const std::string& path : {std::string("a.wav"), std::string(""), std::string("/a\0b", 4), std::string("/"),
                                    std::string("/" + std::string(16384, 'a'))}) {
        try {
            key(path);
            ADD_FAILURE() << path;
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.code(), SQLITE_CORRUPT);
            EXPECT_EQ(error.description(), "");
        }
    }
    EXPECT_NO_THROW(key("/" + std::string(16383, 'a')));
}

TEST(MediaPathKey, ResolvesLinksInTheParentButNotTheFileItself) {
    testing::TemporaryDirectory directory;
    fs::create_directory(directory / "real");
    fs::create_directory_symlink(directory / "real", directory / "linked");
    fs::create_symlink(directory / "real/target.wav", directory / "real/link.wav");
    const std::string real = fs::canonical(directory.path()).string() + "/real";
    EXPECT_EQ(key((directory / "linked/missing/A.wav").string()), key(real + "/missing/a.wav"));
    EXPECT_NE(key(real + "/link.wav"), key(real + "/target.wav"));
}

TEST(MediaPathSQLFunction, ExposesTheKeyAndRefusesBadValues) {
    testing::TemporaryDirectory directory;
    DictationStore store(directory / "recorder.db");
    store.withDatabase([](sqlite3* db) {
        EXPECT_EQ(testing::queryText(db, "SELECT tandrel_media_path_key('/var/x/A.wav')"), "/var/x/a.wav");
        EXPECT_EQ(testing::queryInt(db, "SELECT tandrel_media_path_key(NULL) IS NULL"), 1);
        for (const char* bad : {"SELECT tandrel_media_path_key(42)", "SELECT tandrel_media_path_key('')",
                                "SELECT tandrel_media_path_key('relative.wav')",
                                "SELECT tandrel_media_path_key(CAST(x'2fc328' AS TEXT))"}) {
            try {
                DictationStore::execute(db, bad);
                ADD_FAILURE() << bad;
            } catch (const LibraryError& error) {
                EXPECT_EQ(error.code(), SQLITE_ERROR) << bad;
                EXPECT_EQ(error.description(), "invalid media path") << bad;
            }
        }
    });
}

TEST(CleanupReferencePath, StandardisesButKeepsTheRootAndLetters) {
    testing::TemporaryDirectory directory;
    DictationStore store(directory / "recorder.db");
    EXPECT_EQ(store.cleanupReferenceIdentityPath("/tmp/./a/B.wav"), "/tmp/a/B.wav");
    EXPECT_EQ(store.cleanupReferenceIdentityPath("/var/x/../a.wav"), "/var/a.wav");
    EXPECT_EQ(store.cleanupReferenceIdentityPath("/etc"), "/etc");
    EXPECT_EQ(store.cleanupReferenceIdentityPath("/private/tmp/a.wav"), "/private/tmp/a.wav");
    EXPECT_THROW(store.cleanupReferenceIdentityPath("a.wav"), MeetingStopJobContentError);
    EXPECT_THROW(store.cleanupReferenceIdentityPath(std::string("/a\0b", 4)), MeetingStopJobContentError);
}

TEST(CanonicalAbsolutePath, HoldsOnlyForStandardisedAbsolutePaths) {
    EXPECT_TRUE(DictationStore::isCanonicalAbsolutePath("/x/y.wav"));
    EXPECT_TRUE(DictationStore::isCanonicalAbsolutePath("/"));
    for (const std::string& path : {std::string("x/y.wav"), std::string("/x/./y.wav"), std::string("/x/../y.wav"),
                                    std::string("/x/"), std::string("//x"), std::string("/x\0y", 4)}) {
        EXPECT_FALSE(DictationStore::isCanonicalAbsolutePath(path)) << path;
    }
}

class ReferencedMediaPaths : public ::testing::Test {
protected:
    void SetUp() override { store_.prepareForUse(); }

    void run(const std::string& sql) {
        store_.withDatabase([&](sqlite3* db) { DictationStore::execute(db, sql); });
    }

    static std::string stopMedia(const std::string& job, const std::string& role, const std::string& source,
                                 const std::string& target) {
        return "INSERT INTO meeting_stop_job_media (job_id, role, source_path, target_path, byte_count, sha256, "
               "source_device, source_inode) VALUES ('" + job + "', '" + role + "', '" + source + "', '" + target +
               "', 1, '" + std::string(64, 'a') + "', 1, 1);";
    }

    static std::string stopJob(const std::string& job, int meeting, const std::string& state) {
        const std::string decision = state == "completed" ? "'save'" : "NULL";
        return "INSERT INTO meeting_stop_jobs (job_id, session_id, meeting_id, state, save_policy, save_decision, "
               "meeting_start_ms, ended_at_ms, created_at_ms, updated_at_ms) VALUES ('" + job + "', 's-" + job +
               "', " + std::to_string(meeting) + ", '" + state + "', 'prompt', " + decision + ", 0, 1, 1, 1);";
    }

    testing::TemporaryDirectory directory_;
    DictationStore store_{directory_ / "recorder.db"};
};

TEST_F(ReferencedMediaPaths, UnitesMeetingsUnfinishedStopMediaAndPendingDeletions) {
    run("INSERT INTO meetings (title, start_time, mic_audio_path, system_audio_path, saved_recording_path) VALUES "
        "('a', 't', '  /x/mic.wav', '   ', char(32, 32) || '/x/y.m4a' || char(10)), ('b', 't', NULL, NULL, NULL),"
        "('c', 't', NULL, NULL, NULL);" +
        stopJob("done", 2, "completed") + stopMedia("done", "raw_mic", "/done/src.wav", "/done/dst.wav") +
        stopJob("open", 3, "ready") + stopMedia("open", "raw_mic", " /open/src.wav", "/open/dst.wav") +
        "PRAGMA foreign_keys=OFF;" + stopMedia("orphan", "raw_mic", "/orphan/src.wav", "/orphan/dst.wav") +
        "PRAGMA foreign_keys=ON;"
        "INSERT INTO meeting_media_deletion_outbox (entry_id, batch_id, evidence_kind, path, device, inode, "
        "byte_count, sha256, parent_path, parent_device, parent_inode, root_path, root_device, root_inode, state, "
        "created_at_ms, updated_at_ms) VALUES "
        "('p', 'b', 'absence', '/tmp/./pending.wav', 0, 0, 0, '', '/tmp', 0, 0, '/tmp', 1, 1, 'pending', 1, 1),"
        "('r', 'b', 'absence', '/tmp/resolved.wav', 0, 0, 0, '', '/tmp', 0, 0, '/tmp', 1, 1, 'resolved', 1, 1);");
    EXPECT_EQ(store_.referencedMeetingMediaPaths(),
              (std::set<std::string>{"/x/mic.wav", "/x/y.m4a", "/open/src.wav", "/open/dst.wav", "/orphan/src.wav",
                                     "/orphan/dst.wav", "/tmp/pending.wav"}));
}

TEST_F(ReferencedMediaPaths, BlankStopMediaPathFailsTheWholeRead) {
    run("INSERT INTO meetings (title, start_time) VALUES ('a', 't');" + stopJob("open", 1, "ready") +
        stopMedia("open", "raw_mic", "/open/src.wav", "  "));
    try {
        store_.referencedMeetingMediaPaths();
        FAIL();
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.code(), SQLITE_CORRUPT);
        EXPECT_EQ(error.description(), "Meeting stop media path is invalid.");
    }
}

}  // namespace
}  // namespace tandrel
