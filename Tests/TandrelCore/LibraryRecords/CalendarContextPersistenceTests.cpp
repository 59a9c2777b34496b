#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "LibraryRecords/CalendarContextSamples.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarPersistenceError.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using PersistenceCase = MeetingCalendarPersistenceError::Case;

#define EXPECT_PERSISTENCE_ERROR(statement, expected)                   \
    try {                                                               \
        statement;                                                      \
        ADD_FAILURE() << "no error from " #statement;                   \
    } catch (const MeetingCalendarPersistenceError& error) {            \
        EXPECT_EQ(error.errorCase(), expected);                         \
    }

void expectDamage(const std::function<void()>& read) {
    try {
        read();
        ADD_FAILURE() << "the damaged row was read";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.sqliteCode(), SQLITE_CORRUPT);
        EXPECT_EQ(error.description(), "A required SQLite text value is invalid.");
    }
}

class CalendarContextPersistence : public ::testing::Test {
protected:
    void SetUp() override {
        store_.prepareForUse();
        run("INSERT INTO meetings (id, title, start_time) VALUES (1, 'a', 't'), (2, 'b', 't'), (3, 'c', 't')");
    }

    void run(const std::string& sql) {
        store_.withDatabase([&](sqlite3* db) { DictationStore::execute(db, sql); });
    }

    void insert(const MeetingCalendarContextSnapshot& context, std::int64_t meetingID) {
        store_.withDatabase([&](sqlite3* db) {
            DictationStore::withImmediateTransaction(
                db, [&] { DictationStore::insertMeetingCalendarContext(context, meetingID, db); });
        });
    }

    // Writes past the tables' own checks, as a damaged or foreign library would hold them.
    void corrupt(const std::string& sql) {
        const auto db = testing::openConnection(directory_ / "recorder.db");
        testing::exec(db.get(), "PRAGMA ignore_check_constraints = ON; " + sql);
    }

    long long count(const std::string& sql) {
        return store_.withDatabase([&](sqlite3* db) { return testing::queryInt(db, sql); });
    }

    testing::TemporaryDirectory directory_;
    DictationStore store_{directory_ / "recorder.db"};
};

TEST_F(CalendarContextPersistence, SnapshotsRoundTripToTheMillisecond) {
    insert(testing::fullCalendarContext(), 1);
    insert(testing::minimalCalendarContext(), 2);
    EXPECT_EQ(store_.meetingCalendarContext(1), testing::fullCalendarContext());
    EXPECT_EQ(store_.meetingCalendarContext(2), testing::minimalCalendarContext());
    EXPECT_EQ(store_.meetingCalendarContext(3), std::nullopt);
    EXPECT_EQ(store_.withDatabase([](sqlite3* db) {
        return testing::queryText(db, "SELECT scheduled_start_time || ' ' || occurrence_date || ' ' || "
                                      "calendar_type || ' ' || source_type FROM meeting_calendar_context "
                                      "WHERE meeting_id = 1");
    }),
              "2025-03-04T09:30:00.123Z 2025-03-04T09:30:00.500Z caldav mobile_me");
    EXPECT_EQ(count("SELECT COUNT(*) FROM meeting_calendar_participants WHERE meeting_id = 1 AND "
                    "display_name IS NULL AND participant_index = 1"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM meeting_calendar_context WHERE meeting_id = 2 AND calendar_title IS NULL"), 1);

    const auto both = store_.meetingCalendarContexts({3, 2, 1, 2});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both.at(1), testing::fullCalendarContext());
    EXPECT_EQ(both.at(2), testing::minimalCalendarContext());
}

TEST_F(CalendarContextPersistence, ValidationRefusesTheWholeSnapshot) {
    using Mutation = std::function<void(MeetingCalendarContextSnapshot&)>;
    const std::string identifier2048(2048, 'x');
    std::string identifier2049FewCharacters;
    while (identifier2049FewCharacters.size() < 2049) {
        identifier2049FewCharacters += "\xF0\x9F\x98\x80";  // four bytes per character
    }
    identifier2049FewCharacters.resize(2048);
    identifier2049FewCharacters += "x";
    const struct {
        const char* name;
        Mutation mutate;
        bool accepted;
    } cases[] = {
        {"end equals start", [](auto& c) { c.scheduledEndDate = c.scheduledStartDate; }, true},
        {"end a millisecond early",
         [](auto& c) { c.scheduledEndDate = dateFromSecondsSince1970(secondsSince1970(c.scheduledStartDate) - 0.001); },
         false},
        {"start not finite", [](auto& c) { c.scheduledStartDate = dateFromSecondsSince1970(NAN); }, false},
        {"occurrence beyond year 9999", [](auto& c) { c.occurrenceDate = dateFromSecondsSince1970(1e13); }, false},
        {"identifier of 2048 bytes", [&](auto& c) { c.eventIdentifier = identifier2048; }, true},
        {"identifier of 2049 bytes", [&](auto& c) { c.eventIdentifier = identifier2049FewCharacters; }, false},
        {"identifier of white space", [](auto& c) { c.calendarItemIdentifier = " \n\t "; }, false},
        {"identifier with a zero byte", [](auto& c) { c.eventIdentifier = std::string("a\0b", 3); }, false},
        {"identifier not UTF-8", [](auto& c) { c.eventIdentifier = "\xC3"; }, false},
        {"empty calendar title", [](auto& c) { c.calendar.title = ""; }, false},
        {"time zone of 257 bytes", [](auto& c) { c.timeZoneIdentifier = std::string(257, 'z'); }, false},
        {"mixed-case colour", [](auto& c) { c.calendar.colorHex = "aBcDeF"; }, true},
        {"colour with number sign", [](auto& c) { c.calendar.colorHex = "#aBcDeF"; }, false},
        {"five-digit colour", [](auto& c) { c.calendar.colorHex = "12345"; }, false},
        {"colour with a non-digit", [](auto& c) { c.calendar.colorHex = "12345g"; }, false},
        {"any scheme", [](auto& c) { c.meetingURL = URL::fromString("x-custom:opaque"); }, true},
        {"URL without scheme", [](auto& c) { c.meetingURL = URL::fromString("meet.example.com/x"); }, false},
        {"URL of 8193 bytes",
         [](auto& c) { c.meetingURL = URL::fromString("https://x/" + std::string(8183, 'a')); }, false},
        {"URL of 8192 bytes",
         [](auto& c) { c.meetingURL = URL::fromString("https://x/" + std::string(8182, 'a')); }, true},
        {"blank display name", [](auto& c) { c.participants[0].displayName = "  "; }, false},
        {"display name of 513 bytes", [](auto& c) { c.participants[1].displayName = std::string(513, 'n'); }, false},
        {"251 participants", [](auto& c) { c.participants.resize(251, c.participants[0]); }, false},
        {"250 participants", [](auto& c) { c.participants.resize(250, c.participants[0]); }, true},
    };
    std::int64_t meetingID = 10;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        run("INSERT INTO meetings (id, title, start_time) VALUES (" + std::to_string(meetingID) + ", 't', 't')");
        auto context = testing::fullCalendarContext();
        test.mutate(context);
        if (test.accepted) {
            insert(context, meetingID);
            EXPECT_EQ(store_.meetingCalendarContext(meetingID), context);
        } else {
            EXPECT_PERSISTENCE_ERROR(DictationStore::validateMeetingCalendarContext(context), PersistenceCase::invalidContext);
            EXPECT_PERSISTENCE_ERROR(insert(context, meetingID), PersistenceCase::invalidContext);
            EXPECT_EQ(store_.meetingCalendarContext(meetingID), std::nullopt);
        }
        ++meetingID;
    }
    EXPECT_EQ(count("SELECT MAX(participant_index) FROM meeting_calendar_participants"), 249);
}

TEST_F(CalendarContextPersistence, InsertFailuresSurfaceTheConnectionsError) {
    EXPECT_PERSISTENCE_ERROR(insert(testing::minimalCalendarContext(), 0), PersistenceCase::invalidMeetingID);
    insert(testing::minimalCalendarContext(), 1);
    try {
        insert(testing::fullCalendarContext(), 1);
        ADD_FAILURE() << "a second snapshot was stored";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.sqliteCode(), SQLITE_CONSTRAINT);
    }
    EXPECT_THROW(insert(testing::minimalCalendarContext(), 99), LibraryError);  // no meeting row
    EXPECT_EQ(store_.meetingCalendarContext(1), testing::minimalCalendarContext());

    // A participant that fails after the context row was written leaves nothing behind the rollback.
    run("CREATE TRIGGER refuse_second BEFORE INSERT ON meeting_calendar_participants WHEN NEW.participant_index = 1 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(insert(testing::fullCalendarContext(), 2), LibraryError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM meeting_calendar_context WHERE meeting_id = 2"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM meeting_calendar_participants WHERE meeting_id = 2"), 0);
}

TEST_F(CalendarContextPersistence, BulkReadsCheckTheirIDs) {
    EXPECT_TRUE(store_.meetingCalendarContexts({}).empty());
    EXPECT_PERSISTENCE_ERROR(store_.meetingCalendarContexts(std::vector<std::int64_t>(501, 1)), PersistenceCase::tooManyMeetingIDs);
    EXPECT_PERSISTENCE_ERROR(store_.meetingCalendarContexts({1, -1, 2}), PersistenceCase::invalidMeetingID);
    EXPECT_PERSISTENCE_ERROR(store_.meetingCalendarContext(0), PersistenceCase::invalidMeetingID);
    store_.withDatabase([](sqlite3* db) {
        EXPECT_PERSISTENCE_ERROR(DictationStore::loadMeetingCalendarContexts({}, db), PersistenceCase::invalidMeetingID);
    });

    std::vector<std::int64_t> fiveHundred;
    for (std::int64_t id = 1; id <= 500; ++id) {
        fiveHundred.push_back(id);
    }
    insert(testing::fullCalendarContext(), 3);
    const auto contexts = store_.meetingCalendarContexts(fiveHundred);
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_EQ(contexts.at(3), testing::fullCalendarContext());
}

TEST_F(CalendarContextPersistence, DamagedRowsFailTheWholeRead) {
    const struct {
        const char* name;
        const char* sql;
    } cases[] = {
        {"participant indexes 0 and 2", "UPDATE meeting_calendar_participants SET participant_index = 2 "
                                        "WHERE meeting_id = 2 AND participant_index = 1"},
        {"participant without context", "PRAGMA foreign_keys = OFF; INSERT INTO meeting_calendar_participants "
                                        "VALUES (3, 0, NULL, 0, 'unknown', 'unknown', 'unknown', 0)"},
        {"boolean holding 2", "UPDATE meeting_calendar_context SET is_detached = 2 WHERE meeting_id = 2"},
        {"boolean as text", "UPDATE meeting_calendar_participants SET is_organizer = 'yes' WHERE meeting_id = 2"},
        {"unknown raw value", "UPDATE meeting_calendar_participants SET participant_role = 'host' WHERE meeting_id = 2"},
        {"calendar type in another case", "UPDATE meeting_calendar_context SET calendar_type = 'calDAV'"},
        {"date in another form", "UPDATE meeting_calendar_context SET scheduled_end_time = '2025-03-04 10:00:00'"},
        {"URL without scheme", "UPDATE meeting_calendar_context SET meeting_url = 'example.com/x'"},
        {"blank location", "UPDATE meeting_calendar_context SET location = '   ' WHERE meeting_id = 2"},
        {"end before start", "UPDATE meeting_calendar_context SET scheduled_end_time = '2000-01-01T00:00:00Z'"},
        {"identifier as a blob", "UPDATE meeting_calendar_context SET event_identifier = X'41' WHERE meeting_id = 2"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        run("DELETE FROM meeting_calendar_context; DELETE FROM meeting_calendar_participants");
        insert(testing::fullCalendarContext(), 1);
        insert(testing::fullCalendarContext(), 2);
        corrupt(test.sql);
        expectDamage([&] { store_.meetingCalendarContexts({1, 2, 3}); });
        if (std::string(test.name) != "participant without context") {
            expectDamage([&] { store_.meetingCalendarContext(2); });
        }
    }
}

TEST_F(CalendarContextPersistence, StoredDatesWithoutAFractionRead) {
    insert(testing::fullCalendarContext(), 1);
    corrupt("UPDATE meeting_calendar_context SET scheduled_start_time = '2025-03-04T09:30:00Z'");
    EXPECT_EQ(store_.meetingCalendarContext(1)->scheduledStartDate, dateFromSecondsSince1970(1741080600));
}

TEST_F(CalendarContextPersistence, ContextsGoWithTheirMeeting) {
    insert(testing::fullCalendarContext(), 1);
    run("DELETE FROM meetings WHERE id = 1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM meeting_calendar_participants"), 0);
    EXPECT_EQ(store_.meetingCalendarContext(1), std::nullopt);
}

}  // namespace
}  // namespace tandrel
