#include <gtest/gtest.h>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

class DictationStoreMeetings : public ::testing::Test {
protected:
    void SetUp() override { store_.prepareForUse(); }

    void run(const std::string& sql) {
        store_.withDatabase([&](sqlite3* db) { DictationStore::execute(db, sql); });
    }

    std::int64_t add(const std::string& title, const std::string& extraColumns = "", const std::string& extraValues = "") {
        run("INSERT INTO meetings (title, start_time" + extraColumns + ") VALUES ('" + title +
            "', '2025-05-01T10:00:00Z'" + extraValues + ")");
        return store_.withDatabase([](sqlite3* db) { return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db)); });
    }

    std::vector<std::string> titles(const std::vector<MeetingRecord>& meetings) {
        std::vector<std::string> result;
        for (const auto& meeting : meetings) {
            result.push_back(meeting.title);
        }
        return result;
    }

    std::string column(std::int64_t id, const std::string& expression) {
        return store_.withDatabase([&](sqlite3* db) {
            return testing::queryText(db, "SELECT " + expression + " FROM meetings WHERE id = " + std::to_string(id));
        });
    }

    testing::TemporaryDirectory directory_;
    DictationStore store_{directory_ / "recorder.db"};
};

TEST_F(DictationStoreMeetings, ReadsEveryColumnOfARow) {
    const auto folder = store_.createFolder("F");
    const auto id = add("Sync",
                        ", duration_seconds, raw_transcript, formatted_notes, word_count, folder_id, calendar_event_id, "
                        "mic_audio_path, meeting_status, manual_notes, selected_template_kind, source, cleaned_transcript",
                        ", 90.5, 'hello', '# Notes', 1, " + std::to_string(folder) +
                            ", 'ev-1', '/x/mic.wav', 'note_only', 'mine', 'builtin', 'audio_import', 'clean'");
    const auto meeting = store_.meeting(id);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->title, "Sync");
    EXPECT_EQ(meeting->startTime, "2025-05-01T10:00:00Z");
    EXPECT_DOUBLE_EQ(meeting->durationSeconds, 90.5);
    EXPECT_EQ(meeting->folderID, folder);
    EXPECT_EQ(meeting->calendarEventID, "ev-1");
    EXPECT_EQ(meeting->micAudioPath, "/x/mic.wav");
    EXPECT_EQ(meeting->systemAudioPath, std::nullopt);
    EXPECT_EQ(meeting->status, MeetingStatus::noteOnly);
    EXPECT_EQ(meeting->selectedTemplateKind, MeetingTemplateKind::builtin);
    EXPECT_EQ(meeting->source, MeetingSource::audioImport);
    EXPECT_EQ(meeting->cleanedTranscript, "clean");
    EXPECT_EQ(meeting->createdAt.size(), 19u);
    EXPECT_EQ(store_.meetingByCalendarEventID("ev-1"), meeting);
    EXPECT_EQ(store_.meetingByCalendarEventID("EV-1"), std::nullopt);
    EXPECT_EQ(store_.meeting(id + 1), std::nullopt);
}

TEST_F(DictationStoreMeetings, UnknownRawTextsAndMissingTextFailTheWholeList) {
    add("fine", ", raw_transcript, formatted_notes", ", '', ''");
    add("broken", ", raw_transcript, formatted_notes, meeting_status", ", '', '', 'paused'");
    try {
        store_.recentMeetings();
        FAIL();
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.description(), "A required SQLite text value is invalid.");
    }
    run("UPDATE meetings SET meeting_status = 'completed', raw_transcript = NULL");
    EXPECT_THROW(store_.recentMeetings(), LibraryError);
}

TEST_F(DictationStoreMeetings, ADamagedTitleCostsOnlyItselfAndNoWriteStoresOne) {
    add("fine", ", raw_transcript, formatted_notes", ", '', ''");
    const auto damaged = add("placeholder", ", raw_transcript, formatted_notes", ", '', ''");
    run("UPDATE meetings SET title = CAST(x'52e9756e696f6e' AS TEXT) WHERE id = " + std::to_string(damaged));
    EXPECT_EQ(titles(store_.recentMeetings()), (std::vector<std::string>{"R\xEF\xBF\xBDunion", "fine"}));
    EXPECT_EQ(store_.meeting(damaged)->title, "R\xEF\xBF\xBDunion");

    const std::string latin1 = "Caf\xE9";
    EXPECT_THROW(store_.updateMeetingTitle(damaged, latin1), DictationStoreError);
    EXPECT_THROW(store_.updateMeetingManualNotes(damaged, latin1), DictationStoreError);
    EXPECT_THROW(store_.createFolder(latin1), DictationStoreError);
    EXPECT_EQ(column(damaged, "hex(title)"), "52E9756E696F6E");
    EXPECT_EQ(store_.recentMeetings().size(), 2u);
}

TEST_F(DictationStoreMeetings, PagesNewestRowFirstWithinAFolder) {
    const auto folder = store_.createFolder("F");
    for (int i = 1; i <= 7; ++i) {
        add("m" + std::to_string(i), ", raw_transcript, formatted_notes", ", '', ''");
    }
    for (std::int64_t id : {2, 4, 6}) {
        store_.moveMeeting(id, folder);
    }
    EXPECT_EQ(titles(store_.recentMeetings()), (std::vector<std::string>{"m7", "m6", "m5", "m4", "m3", "m2", "m1"}));
    EXPECT_EQ(titles(store_.recentMeetings(std::nullopt, std::nullopt, 5)), (std::vector<std::string>{"m2", "m1"}));
    EXPECT_EQ(titles(store_.recentMeetings(2, std::nullopt, 1)), (std::vector<std::string>{"m6", "m5"}));
    EXPECT_EQ(titles(store_.recentMeetings(10, folder)), (std::vector<std::string>{"m6", "m4", "m2"}));
    EXPECT_EQ(titles(store_.recentMeetings(-1)).size(), 7u);  // a negative limit is no limit
}

TEST_F(DictationStoreMeetings, SearchMatchesAnyTextColumnLiterally) {
    const std::string empty = ", raw_transcript, formatted_notes";
    add("Budget 5% cut", empty, ", '', ''");
    add("Budget 55 cut", empty, ", '', ''");
    add("file_name", empty, ", '', ''");
    add("fileXname", empty, ", '', ''");
    add("C:\\path", empty, ", '', ''");
    add("quiet", empty + ", manual_notes", ", '', '', 'only in my NOTES'");
    add("cleaned", empty + ", cleaned_transcript", ", '', '', 'appears when cleaned'");
    EXPECT_EQ(titles(store_.searchMeetings("5%", 10)), (std::vector<std::string>{"Budget 5% cut"}));
    EXPECT_EQ(titles(store_.searchMeetings("e_n", 10)), (std::vector<std::string>{"file_name"}));
    EXPECT_EQ(titles(store_.searchMeetings("\\", 10)), (std::vector<std::string>{"C:\\path"}));
    EXPECT_EQ(titles(store_.searchMeetings("BUDGET", 10)).size(), 2u);
    EXPECT_EQ(titles(store_.searchMeetings("notes", 10)), (std::vector<std::string>{"quiet"}));
    EXPECT_EQ(titles(store_.searchMeetings("when cleaned", 10)), (std::vector<std::string>{"cleaned"}));
    EXPECT_EQ(store_.searchMeetings("", 3).size(), 3u);
}

TEST_F(DictationStoreMeetings, StaleLiveMeetingsAreThoseNoStopJobWillFinish) {
    const std::string empty = ", raw_transcript, formatted_notes, meeting_status";
    add("recording", empty, ", '', '', 'recording'");
    const auto finished = add("processing, job completed", empty, ", '', '', 'processing'");
    const auto pending = add("processing, job ready", empty, ", '', '', 'processing'");
    add("completed", empty, ", '', '', 'completed'");
    const auto stopJob = [&](const char* job, std::int64_t meeting, const char* state, const char* decision) {
        run(std::string("INSERT INTO meeting_stop_jobs (job_id, session_id, meeting_id, state, save_policy, save_decision, "
                        "meeting_start_ms, ended_at_ms, created_at_ms, updated_at_ms) VALUES ('") +
            job + "', 's" + job + "', " + std::to_string(meeting) + ", '" + state + "', 'prompt', " + decision +
            ", 0, 1, 1, 1)");
    };
    stopJob("a", finished, "completed", "'save'");
    stopJob("b", pending, "ready", "NULL");
    EXPECT_EQ(titles(store_.staleLiveMeetings()),
              (std::vector<std::string>{"processing, job completed", "recording"}));
}

TEST_F(DictationStoreMeetings, EmptyNoteOnlyMeetingsAreFoundWithoutReadingAnyOtherRow) {
    struct Case {
        const char* title;
        const char* columns;
        const char* values;
        bool empty;
    };
    const Case cases[] = {
        {"absent texts", "", "", true},
        {"white space only", ", raw_transcript, formatted_notes, manual_notes, cleaned_transcript",
         ", ' \t', char(10, 13), char(11, 12), '  '", true},
        {"with notes", ", formatted_notes", ", '# Agenda'", false},
        {"with manual notes", ", manual_notes", ", ' x '", false},
        {"with a cleaned transcript", ", cleaned_transcript", ", 'hello'", false},
        {"with words", ", word_count", ", 3", false},
        {"with a microphone recording", ", mic_audio_path", ", '/r/mic.wav'", false},
        {"with system audio", ", system_audio_path", ", ''", false},
        {"with a saved recording", ", saved_recording_path", ", '/r/saved.m4a'", false},
    };
    std::vector<std::int64_t> expected;
    for (const Case& c : cases) {
        const std::int64_t id =
            add(c.title, std::string(", meeting_status") + c.columns, std::string(", 'note_only'") + c.values);
        if (c.empty) {
            expected.insert(expected.begin(), id);
        }
    }
    add("completed and empty", ", meeting_status", ", 'completed'");
    // A row that a full meeting read refuses (an unknown status, a missing required text) does not
    // stand in the way: only ids are read.
    add("damaged", ", meeting_status, source", ", 'archived', 'unknown-source'");
    EXPECT_THROW(store_.recentMeetings(), LibraryError);
    EXPECT_EQ(store_.withDatabase([](sqlite3* db) { return DictationStore::emptyNoteOnlyMeetingIDs(db); }), expected);
}

TEST_F(DictationStoreMeetings, StatisticsCountOnlyFinishedMeetings) {
    EXPECT_EQ(store_.meetingStats(), (MeetingStats{0, 0, 0.0}));
    const std::string columns = ", raw_transcript, formatted_notes, word_count, duration_seconds, meeting_status";
    add("a", columns, ", '', '', 100, 600, 'completed'");
    add("b", columns, ", '', '', 200, 1200, 'note_only'");
    add("c", columns, ", '', '', 999, 60, 'recording'");
    EXPECT_EQ(store_.meetingStats(), (MeetingStats{300, 2, 10.0}));
}

TEST_F(DictationStoreMeetings, UpdatesRequireTheRowOnlyWhereTheyMust) {
    EXPECT_NO_THROW(store_.updateMeetingTitle(7, "x"));
    EXPECT_NO_THROW(store_.updateMeeting(7, "x", "y"));
    try {
        store_.updateMeetingManualNotes(7, "x");
        FAIL();
    } catch (const DictationStoreError& error) {
        EXPECT_EQ(error.description(), "Meeting 7 no longer exists.");
    }
    // The notes write answers for the row itself, so a meeting deleted after a caller's check is not found.
    const auto deleted = add("deleted");
    store_.deleteMeeting(deleted);
    try {
        store_.updateMeetingNotes(deleted, "x");
        FAIL();
    } catch (const DictationStoreError& error) {
        EXPECT_EQ(error, DictationStoreError::meetingNotFound(deleted));
    }
    EXPECT_THROW(store_.updateCleanedTranscript(7, std::nullopt), DictationStoreError);
    EXPECT_THROW(store_.updateMeetingSavedRecordingPath(7, "/x"), DictationStoreError);
    EXPECT_THROW(store_.updateMeetingStatus(7, MeetingStatus::completed), DictationStoreError);
    EXPECT_THROW(store_.updateMeetingTranscript(7, "x"), DictationStoreError);
}

TEST_F(DictationStoreMeetings, WordCountsFollowTranscriptAndManualNotes) {
    const auto id = add("m", ", raw_transcript, formatted_notes, manual_notes, word_count, cleaned_transcript",
                        ", 'one two three', '', 'four five six seven', 7, 'clean'");
    store_.updateMeetingManualNotes(id, "just two");
    EXPECT_EQ(column(id, "word_count"), "7");
    store_.updateMeetingStatus(id, MeetingStatus::processing);
    EXPECT_EQ(column(id, "meeting_status || '/' || word_count"), "processing/7");
    store_.updateMeetingStatus(id, MeetingStatus::noteOnly);
    EXPECT_EQ(column(id, "meeting_status || '/' || word_count"), "note_only/2");

    store_.appendLiveTranscriptCheckpoints(id, {{"00:01", "A", 1, 2, "line"}});
    store_.updateMeetingTranscript(id, "a b c d e");
    EXPECT_EQ(column(id, "word_count || '/' || COALESCE(cleaned_transcript, 'NULL')"), "7/NULL");
    EXPECT_EQ(store_.liveTranscriptCheckpointText(id), std::nullopt);

    store_.updateCleanedTranscript(id, "tidy");
    store_.appendLiveTranscriptCheckpoints(id, {{"00:01", "A", 1, 2, "line"}});
    store_.updateMeetingTranscriptAndSummary(id, "x y", "# Notes", {"standup", "Standup", MeetingTemplateKind::builtin, "p"});
    const auto meeting = store_.meeting(id);
    EXPECT_EQ(meeting->status, MeetingStatus::completed);
    EXPECT_EQ(meeting->wordCount, 4);
    EXPECT_EQ(meeting->cleanedTranscript, std::nullopt);
    EXPECT_EQ(meeting->selectedTemplateKind, MeetingTemplateKind::builtin);
    EXPECT_TRUE(store_.liveTranscriptCheckpointText(id).has_value());  // checkpoints stay
}

TEST_F(DictationStoreMeetings, SummaryUpdatesStoreTheTemplate) {
    const auto id = add("Original", ", raw_transcript, formatted_notes", ", '', ''");
    store_.updateMeetingSummaryPreservingTitle(id, "# New", {"t1", "Team", MeetingTemplateKind::custom, "prompt"});
    auto meeting = store_.meeting(id);
    EXPECT_EQ(meeting->title, "Original");
    EXPECT_EQ(meeting->formattedNotes, "# New");
    EXPECT_EQ(meeting->selectedTemplateID, "t1");
    EXPECT_EQ(meeting->selectedTemplatePrompt, "prompt");
    store_.updateMeetingSummary(id, "Renamed", "# Newer", {"auto", "Auto", MeetingTemplateKind::automatic, ""});
    meeting = store_.meeting(id);
    EXPECT_EQ(meeting->title, "Renamed");
    EXPECT_EQ(meeting->selectedTemplateKind, MeetingTemplateKind::automatic);
    store_.updateMeetingSavedRecordingPath(id, "/saved.m4a");
    store_.updateMeetingSavedRecordingPath(id, std::nullopt);
    EXPECT_EQ(store_.meeting(id)->savedRecordingPath, std::nullopt);
}

}  // namespace
}  // namespace tandrel
