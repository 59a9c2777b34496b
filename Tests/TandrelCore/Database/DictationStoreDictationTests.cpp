#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

Date at(const char* iso) { return *parseISO8601(iso); }

class DictationStoreDictations : public ::testing::Test {
protected:
    void SetUp() override { store_.prepareForUse(); }

    std::int64_t insert(const std::string& text, double duration = 1, const char* end = "2025-05-01T10:00:03Z",
                        const std::string& appContext = "") {
        return store_.insertDictation(text, duration, appContext, "dictation", at(end), at(end));
    }

    std::vector<std::int64_t> ids(const std::vector<DictationRecord>& records) {
        std::vector<std::int64_t> result;
        for (const auto& record : records) {
            result.push_back(record.id);
        }
        return result;
    }

    void run(const std::string& sql) {
        store_.withDatabase([&](sqlite3* db) { DictationStore::execute(db, sql); });
    }

    testing::TemporaryDirectory directory_;
    DictationStore store_{directory_ / "recorder.db"};
};

TEST_F(DictationStoreDictations, StoresWholeSecondTimesAndTheWordCount) {
    const Date start = dateFromSecondsSince1970(secondsSince1970(at("2025-05-01T10:00:00Z")) + 0.7);
    const Date end = dateFromSecondsSince1970(secondsSince1970(at("2025-05-01T10:00:03Z")) + 0.9);
    const std::int64_t id = store_.insertDictation("two  words\n", 3.2, "Mail", "dictation", start, end);
    const auto record = store_.dictation(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->timestamp, "2025-05-01T10:00:03Z");
    EXPECT_EQ(record->wordCount, 2);
    EXPECT_EQ(record->appContext, "Mail");
    EXPECT_DOUBLE_EQ(record->durationSeconds, 3.2);
    EXPECT_FALSE(record->computerUseTrace);
    store_.withDatabase([&](sqlite3* db) {
        EXPECT_EQ(testing::queryText(db, "SELECT started_at || ' ' || ended_at FROM dictations"),
                  "2025-05-01T10:00:00Z 2025-05-01T10:00:03Z");
    });
    EXPECT_EQ(store_.dictation(id + 1), std::nullopt);
    EXPECT_EQ(store_.dictationCount(), 1);
}

TEST_F(DictationStoreDictations, ListsNewestIdFirstWithInclusiveTextBounds) {
    const auto a = insert("a", 1, "2025-05-03T00:00:00Z");
    const auto b = insert("b", 1, "2025-05-01T00:00:00Z");
    const auto c = insert("c", 1, "2025-05-02T00:00:00Z");
    EXPECT_EQ(ids(store_.recentDictations(10, 0)), (std::vector<std::int64_t>{c, b, a}));
    EXPECT_EQ(ids(store_.recentDictations(1, 1)), (std::vector<std::int64_t>{b}));
    EXPECT_EQ(ids(store_.recentDictations(10, 0, "2025-05-02T00:00:00Z")), (std::vector<std::int64_t>{c, a}));
    EXPECT_EQ(ids(store_.recentDictations(10, 0, "2025-05-01T00:00:00Z", "2025-05-02T00:00:00Z")),
              (std::vector<std::int64_t>{c, b}));
}

TEST_F(DictationStoreDictations, SearchTreatsWildcardsLiterally) {
    const auto percent = insert("50% done");
    insert("500 done");
    const auto underscore = insert("a_b");
    insert("acb");
    const auto backslash = insert("C:\\temp");
    const auto context = insert("plain", 1, "2025-05-01T10:00:03Z", "Terminal DONE");
    EXPECT_EQ(ids(store_.searchDictations("50%", 10)), (std::vector<std::int64_t>{percent}));
    EXPECT_EQ(ids(store_.searchDictations("a_b", 10)), (std::vector<std::int64_t>{underscore}));
    EXPECT_EQ(ids(store_.searchDictations("\\", 10)), (std::vector<std::int64_t>{backslash}));
    EXPECT_EQ(ids(store_.searchDictations("DONE", 10)).size(), 3u);
    EXPECT_EQ(ids(store_.searchDictations("terminal", 10)), (std::vector<std::int64_t>{context}));
    EXPECT_EQ(store_.searchDictations("", 4).size(), 4u);
}

TEST_F(DictationStoreDictations, TraceIsAttachedReplacedSearchedAndDeletedWithItsDictation) {
    const auto id = insert("open the browser");
    const ComputerUseTraceEvent step{UUID::random(), "tool_call", "Open https://example.com", "body", "ok", 1,
                                     "2025-05-01T10:00:04Z"};
    store_.insertComputerUseTrace(id, "failed", "first", {step});
    store_.insertComputerUseTrace(id, "done", "All set", {step, step});
    const auto record = store_.dictation(id);
    ASSERT_TRUE(record && record->computerUseTrace);
    EXPECT_EQ(record->computerUseTrace->finalStatus, "done");
    EXPECT_EQ(record->computerUseTrace->dictationID, id);
    EXPECT_EQ(record->computerUseTrace->events, (std::vector<ComputerUseTraceEvent>{step, step}));
    EXPECT_EQ(store_.withDatabase([](sqlite3* db) { return testing::queryInt(db, "SELECT count(*) FROM computer_use_traces"); }), 1);
    EXPECT_EQ(ids(store_.searchDictations("all set", 10)), (std::vector<std::int64_t>{id}));
    // The steps are searched as stored, with the solidus escaped.
    EXPECT_TRUE(store_.searchDictations("https://", 10).empty());

    EXPECT_THROW(store_.insertComputerUseTrace(id + 50, "done", "", {}), LibraryError);
    store_.deleteDictation(id);
    try {
        store_.deleteDictation(id);
        FAIL();
    } catch (const DictationStoreError& error) {
        EXPECT_EQ(error.description(), "Dictation " + std::to_string(id) + " no longer exists.");
    }
    EXPECT_EQ(store_.withDatabase([](sqlite3* db) { return testing::queryInt(db, "SELECT count(*) FROM computer_use_traces"); }), 0);
    EXPECT_NO_THROW(store_.clearDictations());
}

TEST_F(DictationStoreDictations, DamagedRowsFailTheWholeRead) {
    insert("fine");
    run("INSERT INTO dictations (timestamp, raw_text, app_context, word_count) VALUES ('2025-05-01T00:00:00Z', NULL, '', 0)");
    for (const auto& read : std::vector<std::function<void()>>{
             [&] { store_.recentDictations(10, 0); }, [&] { store_.searchDictations("", 10); }}) {
        try {
            read();
            ADD_FAILURE();
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.description(), "A required SQLite text value is invalid.");
        }
    }
    run("DELETE FROM dictations; INSERT INTO dictations (timestamp, raw_text, app_context) VALUES ('not a time', '', '')");
    EXPECT_THROW(store_.dictationStats(), LibraryError);
}

TEST_F(DictationStoreDictations, StatisticsAverageOverEveryRow) {
    EXPECT_EQ(toJSON(store_.dictationStats()),
              toJSON(DictationStats{0, 0, 0.0, 0.0, 0, 0}));
    insert("a b c d e f g h i j", 30);
    store_.insertDictation("a b c d e f g h i j k l m n o p q r s t", 30, "", "cua", at("2025-05-01T10:00:00Z"),
                           at("2025-05-01T10:00:00Z"));
    insert("a b c d e f g h i j k l m n o p q r s t u v w x y z A B C D", 0);
    const DictationStats stats = store_.dictationStats();
    EXPECT_EQ(stats.totalWords, 60);
    EXPECT_EQ(stats.totalSessions, 3);
    EXPECT_DOUBLE_EQ(stats.averageWordsPerSession, 20.0);
    EXPECT_DOUBLE_EQ(stats.averageWPM, 60.0);
}

struct StreakCase {
    const char* today;
    std::int64_t current;
};

TEST(DictationStreaks, CountLocalDaysEndingTodayOrYesterday) {
    setenv("TZ", "Europe/Berlin", 1);  // UTC+2 in May
    tzset();
    const std::vector<Date> days = {at("2025-05-01T00:00:00Z"), at("2025-05-02T00:00:00Z"),
                                    at("2025-05-03T00:00:00Z"), at("2025-05-05T00:00:00Z"),
                                    at("2025-05-05T00:00:00Z")};
    for (const StreakCase testCase : {StreakCase{"2025-05-05T12:00:00Z", 1}, StreakCase{"2025-05-06T12:00:00Z", 1},
                                      StreakCase{"2025-05-07T12:00:00Z", 0}}) {
        const auto [current, longest] = DictationStore::computeStreak(days, at(testCase.today));
        EXPECT_EQ(current, testCase.current) << testCase.today;
        EXPECT_EQ(longest, 3) << testCase.today;
    }
    EXPECT_EQ(DictationStore::computeStreak({}, at("2025-05-05T12:00:00Z")), (std::pair<std::int64_t, std::int64_t>(0, 0)));
}

TEST(DictationStreaks, WestOfUTCDatesBecomeThePreviousLocalDay) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    // The dates 1 and 2 May are the local days 30 April and 1 May: a two-day run ending "today"
    // when it is 1 May in New York.
    const auto [current, longest] = DictationStore::computeStreak(
        {at("2025-05-01T00:00:00Z"), at("2025-05-02T00:00:00Z")}, at("2025-05-01T20:00:00Z"));
    EXPECT_EQ(current, 2);
    EXPECT_EQ(longest, 2);
}

TEST_F(DictationStoreDictations, StatisticsUseTheStoreClockForToday) {
    setenv("TZ", "UTC", 1);
    tzset();
    insert("a", 1, "2025-05-02T08:00:00Z");
    insert("b", 1, "2025-05-03T23:59:59Z");
    store_.currentDate = [] { return at("2025-05-04T09:00:00Z"); };
    const DictationStats stats = store_.dictationStats();
    EXPECT_EQ(stats.currentStreakDays, 2);
    EXPECT_EQ(stats.longestStreakDays, 2);
}

}  // namespace
}  // namespace tandrel
