#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/AppDatabaseSearchCoordinator.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// A coordinator over two queries that run on the real search queue and record what they saw.
class AppDatabaseSearchCoordinatorTest : public ::testing::Test {
protected:
    AppDatabaseSearchCoordinator::SearchDictations dictationQuery()
    {
        return [this](const std::string& query) {
            {
                std::lock_guard lock(mutex);
                dictationQueries.push_back(query);
            }
            if (holdDictationQuery.exchange(false)) {
                queryStarted.set_value();
                releaseQuery.get_future().wait();
            }
            if (failDictationQuery) {
                throw std::runtime_error("database is locked");
            }
            DictationRecord record{};
            record.rawText = "found " + query;
            return std::vector<DictationRecord>{record};
        };
    }
    AppDatabaseSearchCoordinator::SearchMeetings meetingQuery()
    {
        return [this](const std::string& query) {
            std::lock_guard lock(mutex);
            meetingQueries.push_back(query);
            return AppDatabaseMeetingSearchResult{};
        };
    }

    void schedule(const std::string& query)
    {
        main.post([this, query] {
            search.schedule(
                query,
                [this](std::vector<DictationRecord> dictations, std::vector<MeetingRecord>, auto) {
                    ++successes;
                    lastFound = dictations.at(0).rawText;
                },
                [this](std::exception_ptr) { ++failures; });
        });
        main.runUntilIdle();
    }

    std::vector<std::string> dictationQueriesSoFar()
    {
        std::lock_guard lock(mutex);
        return dictationQueries;
    }

    ManualExecutor main;
    ManualClock clock;
    std::mutex mutex;
    std::vector<std::string> dictationQueries;
    std::vector<std::string> meetingQueries;
    std::atomic<bool> holdDictationQuery{false};
    std::atomic<bool> failDictationQuery{false};
    std::promise<void> queryStarted;
    std::promise<void> releaseQuery;
    int successes = 0;
    int failures = 0;
    std::string lastFound;
    AppDatabaseSearchCoordinator search{main, clock, dictationQuery(), meetingQuery()};
};

TEST_F(AppDatabaseSearchCoordinatorTest, KeystrokesWithinTheDebounceRunOneQueryForTheLastText)
{
    search.markDatabaseAvailable();
    schedule("s");
    clock.advance(100ms);
    schedule("st");
    clock.advance(100ms);
    schedule("sta");
    clock.advance(249ms);
    main.runUntilIdle();
    EXPECT_TRUE(dictationQueriesSoFar().empty()) << "typing has not paused for 250 ms yet";

    clock.advance(1ms);
    main.runUntil([&] { return successes == 1; });
    EXPECT_EQ(dictationQueriesSoFar(), std::vector<std::string>{"sta"});
    EXPECT_EQ(meetingQueries, std::vector<std::string>{"sta"});
    EXPECT_EQ(lastFound, "found sta");
    EXPECT_EQ(failures, 0);
}

TEST_F(AppDatabaseSearchCoordinatorTest, ASearchScheduledWhileClosedNeverCallsBack)
{
    schedule("budget");
    clock.advance(1s);
    main.runUntilIdle();
    EXPECT_TRUE(dictationQueriesSoFar().empty());
    EXPECT_EQ(successes + failures, 0);
    EXPECT_TRUE(search.isClosedAndDrained());
}

TEST_F(AppDatabaseSearchCoordinatorTest, AFailedDictationQueryReportsOnceAndSkipsTheMeetingQuery)
{
    search.markDatabaseAvailable();
    failDictationQuery = true;
    schedule("budget");
    clock.advance(250ms);
    main.runUntil([&] { return failures == 1; });
    main.runUntilIdle();
    EXPECT_EQ(successes, 0);
    EXPECT_TRUE(meetingQueries.empty());
}

TEST_F(AppDatabaseSearchCoordinatorTest, ClosingWaitsForTheRunningQueryAndDropsItsResult)
{
    search.markDatabaseAvailable();
    holdDictationQuery = true;
    schedule("budget");
    clock.advance(250ms);
    main.runUntilIdle();
    queryStarted.get_future().wait();

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        search.closeDatabaseBoundary();
        closed = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(closed) << "the close returns only after the query left the store";
    releaseQuery.set_value();
    closer.join();
    main.runUntilIdle();

    EXPECT_EQ(successes + failures, 0);
    EXPECT_TRUE(meetingQueries.empty());
    EXPECT_TRUE(search.isClosedAndDrained());
}

TEST(AppDatabaseSearchLifecycleGateTest, ALeaseSurvivesNeitherACloseNorACloseAndReopen)
{
    AppDatabaseSearchLifecycleGate gate;
    EXPECT_FALSE(gate.lease());
    gate.open();
    const auto lease = gate.lease();
    ASSERT_TRUE(lease);
    gate.open();
    EXPECT_TRUE(gate.isCurrent(*lease)) << "opening an open gate keeps its generation";
    gate.closeAndWait();
    gate.open();
    EXPECT_FALSE(gate.isCurrent(*lease));
    const std::function<int()> operation = [] { return 7; };
    EXPECT_FALSE(gate.withLease(*lease, operation));
    EXPECT_EQ(gate.withLease(*gate.lease(), operation), 7);
}

}  // namespace
}  // namespace tandrel
