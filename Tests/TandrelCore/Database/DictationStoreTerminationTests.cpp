#include <gtest/gtest.h>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

TEST(WordCount, CountsRunsOfNonWhiteSpaceCharacters) {
    const struct {
        std::string text;
        std::int64_t words;
    } cases[] = {
        {"", 0},
        {" \t\n ", 0},
        {"one", 1},
        {"  two words  \n third ", 3},
        {"line\r\nbreak", 2},
        {"no\xC2\xA0" "break space", 3},       // U+00A0 is white space
        {"ideographic\xE3\x80\x80space", 2},  // U+3000 too
        {"e\xCC\x81t\xC3\xA9", 1},            // a combining accent stays inside its word
        {"\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD hello", 2},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(DictationStore::countWords(testCase.text), testCase.words) << testCase.text;
    }
}

class StatusIfProcessing : public ::testing::Test {
protected:
    void SetUp() override {
        store_.prepareForUse();
        store_.withDatabase([](sqlite3* db) {
            DictationStore::execute(db, "INSERT INTO meetings (id, title, start_time, meeting_status, manual_notes, "
                                        "word_count, raw_transcript) VALUES "
                                        "(1, 'p', 't', 'processing', '  two words\n three  ', 9, 'a b c d e'),"
                                        "(2, 'c', 't', 'completed', 'notes', 4, 'x'),"
                                        "(3, 'e', 't', 'processing', '', 5, 'y')");
        });
    }

    std::string row(int id) {
        return store_.withDatabase([&](sqlite3* db) {
            return testing::queryText(db, "SELECT meeting_status || '/' || word_count FROM meetings WHERE id = " +
                                              std::to_string(id));
        });
    }

    testing::TemporaryDirectory directory_;
    DictationStore store_{directory_ / "recorder.db"};
};

TEST_F(StatusIfProcessing, WritesOnlyWhileProcessingAndOnlyOnce) {
    EXPECT_TRUE(store_.updateMeetingStatusIfProcessing(1, MeetingStatus::completed));
    EXPECT_EQ(row(1), "completed/9");
    EXPECT_FALSE(store_.updateMeetingStatusIfProcessing(1, MeetingStatus::completed));
    EXPECT_FALSE(store_.restoreMeetingStatusIfProcessing(2, MeetingStatus::failed));
    EXPECT_EQ(row(2), "completed/4");
}

TEST_F(StatusIfProcessing, NoteOnlyAndFailedCountTheManualNotes) {
    EXPECT_TRUE(store_.updateMeetingStatusIfProcessing(1, MeetingStatus::noteOnly));
    EXPECT_EQ(row(1), "note_only/3");
    EXPECT_TRUE(store_.restoreMeetingStatusIfProcessing(3, MeetingStatus::failed));
    EXPECT_EQ(row(3), "failed/0");
}

TEST_F(StatusIfProcessing, ProcessingToProcessingCountsAsAChange) {
    EXPECT_TRUE(store_.restoreMeetingStatusIfProcessing(1, MeetingStatus::processing));
    EXPECT_EQ(row(1), "processing/9");
}

TEST_F(StatusIfProcessing, MissingMeetingFailsOnlyWhereNotesAreRead) {
    for (MeetingStatus status : {MeetingStatus::noteOnly, MeetingStatus::failed}) {
        try {
            store_.updateMeetingStatusIfProcessing(99, status);
            ADD_FAILURE();
        } catch (const DictationStoreError& error) {
            EXPECT_EQ(error, DictationStoreError::meetingNotFound(99));
            EXPECT_STREQ(error.what(), "Meeting 99 no longer exists.");
        }
    }
    for (MeetingStatus status : {MeetingStatus::recording, MeetingStatus::processing, MeetingStatus::completed}) {
        EXPECT_FALSE(store_.updateMeetingStatusIfProcessing(99, status));
    }
}

TEST(TerminationCheckpoint, CopiesTheLogAndFailsWhileAnotherConnectionWrites) {
    testing::TemporaryDirectory directory;
    DictationStore store(directory / "recorder.db");
    EXPECT_NO_THROW(store.checkpointForApplicationTermination());
    store.prepareForUse();
    EXPECT_NO_THROW(store.checkpointForApplicationTermination());

    auto other = testing::openConnection(directory / "recorder.db");
    testing::exec(other.get(), "BEGIN IMMEDIATE TRANSACTION; INSERT INTO meeting_folders (name) VALUES ('f')");
    try {
        store.checkpointForApplicationTermination();
        FAIL();
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.code(), SQLITE_BUSY);
    }
    testing::exec(other.get(), "COMMIT");
    EXPECT_NO_THROW(store.checkpointForApplicationTermination());
}

}  // namespace
}  // namespace tandrel
