#include <gtest/gtest.h>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

class LiveTranscriptCheckpoints : public ::testing::Test {
protected:
    void SetUp() override {
        store_.prepareForUse();
        run("INSERT INTO meetings (id, title, start_time, meeting_status, manual_notes) VALUES "
            "(1, 'live', '2025-05-01T10:00:00Z', 'recording', 'my two'), (2, 'other', 'yesterday', 'recording', '')");
    }

    void run(const std::string& sql) {
        store_.withDatabase([&](sqlite3* db) { DictationStore::execute(db, sql); });
    }

    std::string row(const std::string& columns) {
        return store_.withDatabase([&](sqlite3* db) {
            return testing::queryText(db, "SELECT " + columns + " FROM meetings WHERE id = 1");
        });
    }

    long long checkpointRows() {
        return store_.withDatabase(
            [](sqlite3* db) { return testing::queryInt(db, "SELECT count(*) FROM meeting_transcript_checkpoints"); });
    }

    testing::TemporaryDirectory directory_;
    DictationStore store_{directory_ / "recorder.db"};
};

TEST_F(LiveTranscriptCheckpoints, StoresTrimmedLinesAndRebuildsThemInTimeOrder) {
    EXPECT_EQ(store_.liveTranscriptCheckpointText(1), std::nullopt);
    store_.appendLiveTranscriptCheckpoints(1, {{"00:12", "Ben", 12, 14, "  Hi there \n"}, {"00:30", "Ana", 30, 31, "   "}});
    store_.appendLiveTranscriptCheckpoints(1, {{"00:04", "Ana", 4, 6, "Hello"}, {"00:12", "Ana", 12, 13, "Same start"}});
    EXPECT_EQ(checkpointRows(), 3);
    EXPECT_EQ(store_.liveTranscriptCheckpointText(1),
              "[00:04] Ana: Hello\n[00:12] Ben: Hi there\n[00:12] Ana: Same start");
}

TEST_F(LiveTranscriptCheckpoints, BlankAppendsWriteNothingAndAFailedAppendWritesNothing) {
    EXPECT_NO_THROW(store_.appendLiveTranscriptCheckpoints(99, {}));
    EXPECT_NO_THROW(store_.appendLiveTranscriptCheckpoints(99, {{"00:01", "A", 1, 2, " \n "}}));
    run("CREATE TRIGGER refuse BEFORE INSERT ON meeting_transcript_checkpoints WHEN NEW.text = 'bad' BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(store_.appendLiveTranscriptCheckpoints(1, {{"00:01", "A", 1, 2, "good"}, {"00:02", "A", 2, 3, "bad"}}),
                 LibraryError);
    EXPECT_THROW(store_.appendLiveTranscriptCheckpoints(99, {{"00:01", "A", 1, 2, "orphan"}}), LibraryError);
    EXPECT_EQ(checkpointRows(), 0);
}

TEST_F(LiveTranscriptCheckpoints, RecoveryCompletesTheMeetingFromItsLines) {
    store_.appendLiveTranscriptCheckpoints(1, {{"00:05", "Ana", 5, 60, "Hello"}, {"00:09", "Ben", 61, 125, "Hi there"}});
    store_.appendLiveTranscriptCheckpoints(2, {{"00:01", "Cy", 1, 2, "kept"}});
    EXPECT_TRUE(store_.recoverLiveMeetingFromTranscriptCheckpoints(1));
    EXPECT_EQ(row("meeting_status || '|' || duration_seconds || '|' || end_time || '|' || word_count"),
              "completed|125.0|2025-05-01T10:02:05Z|9");
    EXPECT_EQ(row("raw_transcript"), "[00:05] Ana: Hello\n[00:09] Ben: Hi there");
    EXPECT_EQ(row("formatted_notes"),
              "## Raw Transcript\n\nRecovered from live transcript checkpoints after the meeting did not finalize "
              "normally. This fallback may be incomplete and may not include final diarization or reconciliation."
              "\n\n[00:05] Ana: Hello\n[00:09] Ben: Hi there");
    EXPECT_EQ(checkpointRows(), 1);  // the other meeting's line stays
}

TEST_F(LiveTranscriptCheckpoints, RecoveryWithoutLinesOrDurationChangesLittle) {
    EXPECT_FALSE(store_.recoverLiveMeetingFromTranscriptCheckpoints(1));
    EXPECT_EQ(row("meeting_status"), "recording");

    // Lines ending at 0 s: no end time can be computed.
    store_.appendLiveTranscriptCheckpoints(1, {{"00:00", "Ana", 0, 0, "Hi"}});
    run("UPDATE meetings SET end_time = 'stale' WHERE id = 1");
    EXPECT_TRUE(store_.recoverLiveMeetingFromTranscriptCheckpoints(1));
    EXPECT_EQ(row("duration_seconds || '|' || COALESCE(end_time, 'NULL')"), "0.0|NULL");

    // A start time that is not ISO 8601 text leaves the end time empty too.
    store_.appendLiveTranscriptCheckpoints(2, {{"00:01", "Cy", 1, 30, "late"}});
    EXPECT_TRUE(store_.recoverLiveMeetingFromTranscriptCheckpoints(2));
    EXPECT_EQ(store_.withDatabase([](sqlite3* db) {
                  return testing::queryInt(db, "SELECT end_time IS NULL FROM meetings WHERE id = 2");
              }),
              1);
}

}  // namespace
}  // namespace tandrel
