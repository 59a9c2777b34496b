#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/ProductionMeetingLibraryImport.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using Trigger = ProductionMeetingLibraryImportTrigger;

TEST(ProductionMeetingLibraryImportFoldersTest, TheProductionLibraryIsNeverImportedIntoItself)
{
    testing::TemporaryDirectory root;
    const auto production = root.path() / "Velloro";
    const auto development = root.path() / "Velloro Dev";
    std::filesystem::create_directories(production);
    std::filesystem::create_directories(development);
    std::filesystem::create_directory_symlink(production, root.path() / "linked");

    struct Case {
        const char* name;
        std::filesystem::path destinationFile;
        bool imports;
    };
    const Case cases[] = {
        {"a development library", development / "recorder.db", true},
        {"the production library itself", production / "recorder.db", false},
        {"the production library through a dot-dot path", development / ".." / "Velloro" / "recorder.db", false},
        {"the production library through a symbolic link", root.path() / "linked" / "recorder.db", false},
        {"a library folder not created yet", root.path() / "Velloro Alpha" / "recorder.db", true},
    };
    for (const Case& each : cases) {
        const auto folders = ProductionMeetingLibraryImportFolders::resolve(production, each.destinationFile);
        EXPECT_EQ(folders.has_value(), each.imports) << each.name;
        if (folders) {
            EXPECT_EQ(folders->source, std::filesystem::weakly_canonical(production)) << each.name;
            EXPECT_NE(folders->source, folders->destination) << each.name;
        }
    }
}

// A scheduler on a manual clock whose attempts count themselves and, when told, wait until the
// test releases them.
class ProductionMeetingLibraryImportSchedulerTest : public ::testing::Test {
protected:
    ProductionMeetingLibraryImportRequest request(Trigger trigger)
    {
        return {[this] { return attempt(); }, 0, scheduler.delayFor(trigger)};
    }
    Task<ProductionMeetingLibraryImportAttemptResult> attempt()
    {
        ++attempts;
        if (hold) {
            std::shared_ptr<Latch<bool>> latch = release;
            co_await latch->wait();
        }
        co_return result;
    }
    void advance(Clock::Duration delay)
    {
        clock.advance(delay);
        main.runUntilIdle();
    }

    ManualExecutor main;
    ManualClock clock;
    bool available = true;
    bool hold = false;
    std::shared_ptr<Latch<bool>> release = std::make_shared<Latch<bool>>();
    ProductionMeetingLibraryImportAttemptResult result{.changedDestination = true, .needsRetry = false};
    int attempts = 0;
    ProductionMeetingLibraryImportScheduler scheduler{main, clock, [this] { return available; }};
};

TEST_F(ProductionMeetingLibraryImportSchedulerTest, StartUpImportsAtOnceAndTriggersWithinTheDebounceDelayCollapse)
{
    scheduler.enqueue(request(Trigger::startup));
    main.runUntilIdle();
    EXPECT_EQ(attempts, 1);

    scheduler.enqueue(request(Trigger::applicationBecameActive));
    advance(300ms);
    scheduler.enqueue(request(Trigger::applicationBecameActive));
    advance(300ms);
    EXPECT_EQ(attempts, 1) << "the second activation restarted the wait";
    advance(100ms);
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(scheduler.hasScheduledRequest());
    advance(10s);
    EXPECT_EQ(attempts, 2);
}

TEST_F(ProductionMeetingLibraryImportSchedulerTest, AnUnavailableLibraryIgnoresRequests)
{
    available = false;
    scheduler.enqueue(request(Trigger::startup));
    scheduler.enqueue(request(Trigger::developmentMeetingCompleted));
    advance(1s);
    EXPECT_EQ(attempts, 0);
    EXPECT_FALSE(scheduler.hasScheduledRequest());
}

TEST_F(ProductionMeetingLibraryImportSchedulerTest, RequestsDuringAnAttemptLeaveOnePendingThatRunsAfterIt)
{
    hold = true;
    scheduler.enqueue(request(Trigger::startup));
    main.runUntilIdle();
    ASSERT_TRUE(scheduler.isAttemptRunning());
    scheduler.enqueue(request(Trigger::applicationBecameActive));
    scheduler.enqueue(request(Trigger::developmentMeetingCompleted));
    advance(1s);
    EXPECT_EQ(attempts, 1) << "nothing overlaps the running attempt";
    EXPECT_TRUE(scheduler.hasPendingRequest());

    hold = false;
    release->resolve(true);
    main.runUntilIdle();
    EXPECT_FALSE(scheduler.hasPendingRequest());
    advance(400ms);
    EXPECT_EQ(attempts, 2) << "the pending requests ran as one";
    EXPECT_FALSE(scheduler.isAttemptRunning());
}

TEST_F(ProductionMeetingLibraryImportSchedulerTest, AnAttemptThatNeedsARetryIsStagedAgainAfterEachRetryDelayThenGivesUp)
{
    result = {.changedDestination = false, .needsRetry = true};
    scheduler.enqueue(request(Trigger::startup));
    main.runUntilIdle();
    EXPECT_EQ(attempts, 1);
    advance(999ms);
    EXPECT_EQ(attempts, 1);
    advance(1ms);
    EXPECT_EQ(attempts, 2);
    advance(5s);
    EXPECT_EQ(attempts, 3);
    advance(20s);
    EXPECT_EQ(attempts, 4);
    advance(60s);
    EXPECT_EQ(attempts, 4) << "three retries, then the next trigger's turn";
    EXPECT_FALSE(scheduler.hasScheduledRequest());
}

TEST_F(ProductionMeetingLibraryImportSchedulerTest, AnOutageDropsTheWaitingRequestAndTheRunningAttemptsRetry)
{
    scheduler.enqueue(request(Trigger::applicationBecameActive));
    scheduler.cancelForDatabaseOutage();
    advance(1s);
    EXPECT_EQ(attempts, 0);

    hold = true;
    result = {.changedDestination = false, .needsRetry = true};
    scheduler.enqueue(request(Trigger::startup));
    main.runUntilIdle();
    scheduler.enqueue(request(Trigger::applicationBecameActive));
    scheduler.cancelForDatabaseOutage();
    EXPECT_FALSE(scheduler.isAttemptRunning());
    EXPECT_FALSE(scheduler.hasPendingRequest());
    release->resolve(true);
    main.runUntilIdle();
    advance(30s);
    EXPECT_EQ(attempts, 1) << "the attempt from before the outage staged nothing";
}

}  // namespace
}  // namespace tandrel
