#include <gtest/gtest.h>

#include <functional>

#include "LibraryRecords/CalendarContextSamples.hpp"
#include "LibraryRecords/SpeakerStoreFixture.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarPersistenceError.hpp"

namespace tandrel {
namespace {

LibraryReadProjectionRequest request(std::int64_t meetingLimit = 200, std::optional<std::int64_t> selected = std::nullopt,
                                     std::string query = "", std::int64_t searchLimit = 50) {
    return {50, std::nullopt, std::nullopt, meetingLimit, std::nullopt, selected, std::move(query), searchLimit};
}

std::vector<std::int64_t> ids(const std::vector<MeetingRecord>& meetings) {
    std::vector<std::int64_t> result;
    for (const auto& meeting : meetings) {
        result.push_back(meeting.id);
    }
    return result;
}

// Calls `onStatement` with the SQL of every statement the store's connection starts while `body` runs.
class StatementTrace {
public:
    StatementTrace(DictationStore& store, std::function<void(const std::string&)> onStatement)
        : store_(store), onStatement_(std::move(onStatement)) {
        store_.withDatabase([&](sqlite3* db) { sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementTrace::traced, this); });
    }
    ~StatementTrace() {
        store_.withDatabase([](sqlite3* db) { sqlite3_trace_v2(db, 0, nullptr, nullptr); });
    }

private:
    static int traced(unsigned, void* context, void* statement, void*) {
        auto* self = static_cast<StatementTrace*>(context);
        self->onStatement_(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
    }
    DictationStore& store_;
    std::function<void(const std::string&)> onStatement_;
};

class LibraryReadProjections : public testing::SpeakerStoreTest {
protected:
    void addMeetings(int count, const std::string& title = "m") {
        run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
            ") INSERT INTO meetings (title, start_time, meeting_status, raw_transcript, formatted_notes) SELECT '" +
            title + "' || i, '2025-01-01T00:00:00Z', 'completed', '', '' FROM n");
    }
    void addContext(std::int64_t meetingID) {
        store_.withDatabase([&](sqlite3* db) {
            DictationStore::withImmediateTransaction(
                db, [&] { DictationStore::insertMeetingCalendarContext(testing::fullCalendarContext(), meetingID, db); });
        });
    }
};

TEST_F(LibraryReadProjections, ASelectedMeetingOutsideTheListIsFetchedByIDAndOneInsideIsNot) {
    addMeetings(5);
    int readsByID = 0;
    StatementTrace trace(store_, [&](const std::string& sql) {
        if (sql.find("WHERE id = ?") != std::string::npos) {
            ++readsByID;
        }
    });

    const auto listed = store_.loadLibraryReadProjection(request(3, 4));
    EXPECT_EQ(ids(listed.meetings), (std::vector<std::int64_t>{5, 4, 3}));
    EXPECT_EQ(listed.selectedMeeting, listed.meetings[1]);
    EXPECT_EQ(readsByID, 0);

    const auto older = store_.loadLibraryReadProjection(request(3, 1));
    ASSERT_TRUE(older.selectedMeeting);
    EXPECT_EQ(older.selectedMeeting->title, "m1");
    EXPECT_EQ(readsByID, 1);

    EXPECT_EQ(store_.loadLibraryReadProjection(request(3, 99)).selectedMeeting, std::nullopt);
}

TEST_F(LibraryReadProjections, ACommitByAnotherConnectionDuringTheReadIsInvisibleToIt) {
    addMeetings(2);
    store_.insertDictation("hello there", 2, "app", "dictation", dateFromSecondsSince1970(1.7e9),
                           dateFromSecondsSince1970(1.7e9 + 2));
    const auto other = testing::openConnection(directory_ / "recorder.db");
    bool wrote = false;
    StatementTrace trace(store_, [&](const std::string& sql) {
        // The dictation list ran first and fixed the snapshot; now another process commits.
        if (!wrote && sql.find("FROM meetings") != std::string::npos) {
            wrote = true;
            testing::exec(other.get(), "INSERT INTO meetings (title, start_time, meeting_status, raw_transcript, "
                                       "formatted_notes) VALUES ('late', '2025-01-01T00:00:00Z', 'completed', '', ''); "
                                       "INSERT INTO meeting_folders (name) VALUES ('late')");
        }
    });
    const auto projection = store_.loadLibraryReadProjection(request());
    ASSERT_TRUE(wrote);
    EXPECT_EQ(projection.dictations.size(), 1u);
    EXPECT_EQ(ids(projection.meetings), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(projection.totalMeetingCount, 2);
    EXPECT_TRUE(projection.folders.empty());
    EXPECT_EQ(projection.meetingStats.totalMeetings, 2);
    EXPECT_EQ(store_.loadLibraryReadProjection(request()).totalMeetingCount, 3);
}

TEST_F(LibraryReadProjections, SearchesRunOnlyForANonEmptyQueryAndTheFolderFilterKeepsCountsWhole) {
    addMeetings(3, "team ");
    store_.insertDictation("team notes", 2, "app", "dictation", dateFromSecondsSince1970(1.7e9),
                           dateFromSecondsSince1970(1.7e9 + 2));
    const auto folder = store_.createFolder("F");
    store_.moveMeeting(2, folder);

    auto filtered = request();
    filtered.selectedFolderID = folder;
    const auto projection = store_.loadLibraryReadProjection(filtered);
    EXPECT_EQ(ids(projection.meetings), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(projection.totalMeetingCount, 3);
    EXPECT_EQ(projection.meetingCountsByFolder, (std::map<std::int64_t, std::int64_t>{{folder, 1}}));
    EXPECT_TRUE(projection.searchMeetings.empty());
    EXPECT_TRUE(projection.searchDictations.empty());

    const auto spaced = store_.loadLibraryReadProjection(request(200, std::nullopt, " "));
    EXPECT_EQ(ids(spaced.searchMeetings), (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_EQ(spaced.searchDictations.size(), 1u);
}

TEST_F(LibraryReadProjections, SpeakersCoverThePeopleViewAndCalendarsOnlyTheShownMeetings) {
    addMeetings(3);
    addContext(1);
    addContext(3);
    store_.upsertSpeakerProfile(profile("p1", "Ada"));
    store_.replaceMeetingSpeakers(1, {speaker(1, "S1", "p1", 9)});
    store_.replaceMeetingSpeakers(3, {speaker(3, "S1", std::nullopt, 2)});

    const auto projection = store_.loadLibraryReadProjection(request(1, 3, "m3"));
    EXPECT_EQ(ids(projection.meetings), (std::vector<std::int64_t>{3}));
    ASSERT_EQ(projection.speakerPeople.size(), 1u);
    EXPECT_EQ(projection.speakerSummariesByMeetingID.size(), 2u);  // meeting 1 only through the people view
    EXPECT_TRUE(projection.speakerSummariesByMeetingID.contains(1));
    EXPECT_EQ(projection.calendarContextsByMeetingID.size(), 1u);
    EXPECT_EQ(projection.calendarContextsByMeetingID.at(3), testing::fullCalendarContext());
}

TEST_F(LibraryReadProjections, MoreThanFiveHundredShownMeetingsFailWithNothingReturned) {
    addMeetings(100, "old ");
    addMeetings(500, "new ");
    try {
        store_.loadLibraryReadProjection(request(450, std::nullopt, "old", 60));
        ADD_FAILURE() << "510 calendar ids were read";
    } catch (const MeetingCalendarPersistenceError& error) {
        EXPECT_EQ(error.errorCase(), MeetingCalendarPersistenceError::Case::tooManyMeetingIDs);
    }
    const auto overlapping = store_.loadLibraryReadProjection(request(450, std::nullopt, "new", 60));
    EXPECT_EQ(overlapping.meetings.size(), 450u);

    addContext(600);
    run("PRAGMA ignore_check_constraints = ON; UPDATE meeting_calendar_context SET calendar_type = 'calDAV'");
    EXPECT_THROW(store_.loadLibraryReadProjection(request()), LibraryError);
}

TEST_F(LibraryReadProjections, APeopleViewSpanningMoreMeetingsThanSQLiteHasHostParametersStillReads) {
    addMeetings(33000);
    store_.upsertSpeakerProfile(profile("p1", "Ada"));
    run("INSERT INTO meeting_speakers (meeting_id, cluster_key, display_label, profile_id, speech_seconds) "
        "SELECT id, 'S1', 'Ada', 'p1', 1 FROM meetings");
    const auto projection = store_.loadLibraryReadProjection(request(10));
    ASSERT_EQ(projection.speakerPeople.size(), 1u);
    EXPECT_EQ(projection.speakerPeople[0].meetings.size(), 33000u);
    EXPECT_EQ(projection.speakerSummariesByMeetingID.size(), 33000u);
}

TEST_F(LibraryReadProjections, MeetingSearchBringsItsSpeakers) {
    addMeetings(3);
    store_.replaceMeetingSpeakers(2, {speaker(2, "S1", std::nullopt, 2)});
    const auto projection = store_.loadMeetingSearchProjection("m", 2);
    EXPECT_EQ(ids(projection.meetings), (std::vector<std::int64_t>{3, 2}));
    EXPECT_EQ(projection.speakerSummariesByMeetingID.size(), 1u);
    EXPECT_EQ(projection.speakerSummariesByMeetingID.at(2).at(0).clusterKey, "S1");
}

}  // namespace
}  // namespace tandrel
