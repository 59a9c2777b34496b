#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Sleep.hpp"
#include "TandrelApp/AppShell/ProductionMeetingLibraryImportError.hpp"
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
// test releases them, sleep until cancelled or fail; the host records what the scheduler asks.
class ProductionMeetingLibraryImportSchedulerTest : public ::testing::Test {
protected:
    ProductionMeetingLibraryImportRequest request(Trigger trigger)
    {
        return {[this] { return attempt(); }, 0, scheduler.delayFor(trigger)};
    }
    Task<ProductionMeetingLibraryImportAttemptResult> attempt()
    {
        ++attempts;
        attemptTimes.push_back(clock.monotonicNow());
        if (hold) {
            std::shared_ptr<Latch<bool>> latch = release;
            co_await latch->wait();
        }
        if (sleepsUntilCancelled) {
            co_await sleep(clock, 1h);
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return result;
    }
    Task<std::optional<AppDatabaseSnapshotRefreshOutcome>> snapshot()
    {
        ++snapshotWaits;
        co_return snapshotOutcome;
    }
    void advance(Clock::Duration delay)
    {
        clock.advance(delay);
        main.runUntilIdle();
    }
    std::vector<Clock::Duration> gapsBetweenAttempts() const
    {
        std::vector<Clock::Duration> gaps;
        for (std::size_t index = 1; index < attemptTimes.size(); ++index) {
            gaps.push_back(attemptTimes[index] - attemptTimes[index - 1]);
        }
        return gaps;
    }

    ManualExecutor main;
    ManualClock clock;
    bool available = true;
    bool sealed = false;
    bool hold = false;
    bool sleepsUntilCancelled = false;
    std::shared_ptr<Latch<bool>> release = std::make_shared<Latch<bool>>();
    ProductionMeetingLibraryImportAttemptResult result{.changedDestination = true, .needsRetry = false};
    std::exception_ptr failure;
    std::optional<AppDatabaseSnapshotRefreshOutcome> snapshotOutcome = AppDatabaseSnapshotRefreshOutcome::published;
    int attempts = 0;
    std::vector<Clock::MonotonicTime> attemptTimes;
    int snapshotWaits = 0;
    std::vector<DatabaseUnavailableReasonCode> transitions;
    ProductionMeetingLibraryImportScheduler scheduler{
        main, clock,
        ProductionMeetingLibraryImportSchedulerHost{[this] { return available; }, [this] { return sealed; },
                                                    [this](DatabaseUnavailableReasonCode reason) { transitions.push_back(reason); },
                                                    [this] { return snapshot(); }}};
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

TEST_F(ProductionMeetingLibraryImportSchedulerTest, ADeferredSourceIsTriedFourTimesInAllAfterOneFiveAndTwentySeconds)
{
    failure = std::make_exception_ptr(ProductionMeetingLibraryImportError::sourceDeferred());
    scheduler.enqueue(request(Trigger::startup));
    main.runUntilIdle();
    advance(1s);
    advance(5s);
    advance(20s);
    advance(60s);
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(gapsBetweenAttempts(), (std::vector<Clock::Duration>{1s, 5s, 20s}));
    EXPECT_TRUE(transitions.empty()) << "a deferred source leaves this library available";
    EXPECT_EQ(scheduler.ownedTaskCount(), 0U);
}

TEST_F(ProductionMeetingLibraryImportSchedulerTest, ANewTriggerWinsOverAStagedRetry)
{
    hold = true;
    failure = std::make_exception_ptr(ProductionMeetingLibraryImportError::sourceDeferred());
    scheduler.enqueue(request(Trigger::startup));
    main.runUntilIdle();
    scheduler.enqueue(request(Trigger::applicationBecameActive));
    hold = false;
    failure = nullptr;
    release->resolve(true);
    main.runUntilIdle();
    advance(400ms);
    EXPECT_EQ(attempts, 2) << "the trigger's request ran after its own debounce";
    advance(30s);
    EXPECT_EQ(attempts, 2) << "no retry was staged behind the trigger";
}

TEST_F(ProductionMeetingLibraryImportSchedulerTest, AddedMeetingsWaitForTheirSnapshotBeforeTheRetryOfDeferredOnes)
{
    const struct {
        const char* name;
        std::optional<AppDatabaseSnapshotRefreshOutcome> snapshot;
        int attemptsAfterTheRetryDelay;
    } cases[] = {
        {"published", AppDatabaseSnapshotRefreshOutcome::published, 2},
        {"superseded", AppDatabaseSnapshotRefreshOutcome::superseded, 1},
        {"failed", AppDatabaseSnapshotRefreshOutcome::failed, 1},
        {"no snapshot", std::nullopt, 1},
    };
    for (const auto& each : cases) {
        ManualExecutor caseMain;
        int caseAttempts = 0;
        int waits = 0;
        ProductionMeetingLibraryImportScheduler caseScheduler{
            caseMain, clock,
            ProductionMeetingLibraryImportSchedulerHost{
                [] { return true; }, [] { return false; }, [](DatabaseUnavailableReasonCode) {},
                [&waits, outcome = each.snapshot]() -> Task<std::optional<AppDatabaseSnapshotRefreshOutcome>> {
                    ++waits;
                    co_return outcome;
                }}};
        caseScheduler.enqueue({[&caseAttempts]() -> Task<ProductionMeetingLibraryImportAttemptResult> {
                                   ++caseAttempts;
                                   co_return ProductionMeetingLibraryImportAttemptResult{.changedDestination = caseAttempts == 1,
                                                                                         .needsRetry = caseAttempts == 1};
                               },
                               0, std::nullopt});
        caseMain.runUntilIdle();
        EXPECT_EQ(waits, 1) << each.name;
        clock.advance(1s);
        caseMain.runUntilIdle();
        EXPECT_EQ(caseAttempts, each.attemptsAfterTheRetryDelay) << each.name;
    }
}

TEST_F(ProductionMeetingLibraryImportSchedulerTest, FailuresMarkTheLibraryUnavailableWithTheirReasonAndCancellationDoesNot)
{
    const struct {
        const char* name;
        std::exception_ptr error;
        std::vector<DatabaseUnavailableReasonCode> transitions;
    } cases[] = {
        {"destination unavailable",
         std::make_exception_ptr(ProductionMeetingLibraryImportError::destinationUnavailable(DatabaseUnavailableReasonCode::storageUnavailable)),
         {DatabaseUnavailableReasonCode::storageUnavailable}},
        {"an unexpected error", std::make_exception_ptr(std::runtime_error("boom")), {DatabaseUnavailableReasonCode::writeFailed}},
        {"cancellation", std::make_exception_ptr(CancellationError()), {}},
    };
    for (const auto& each : cases) {
        transitions.clear();
        failure = each.error;
        scheduler.enqueue(request(Trigger::startup));
        main.runUntilIdle();
        EXPECT_EQ(transitions, each.transitions) << each.name;
        advance(30s);
        EXPECT_FALSE(scheduler.hasPendingRequest()) << each.name << ": nothing is retried";
    }
}

TEST_F(ProductionMeetingLibraryImportSchedulerTest, AnOutageWhileADelayedStartSleepsKeepsItFromStarting)
{
    scheduler.enqueue(request(Trigger::developmentMeetingCompleted));
    main.runUntilIdle();
    clock.advance(400ms);  // the sleep is over, but its task has not run yet
    scheduler.cancelForDatabaseOutage();
    main.runUntilIdle();
    advance(10s);
    EXPECT_EQ(attempts, 0);
    EXPECT_EQ(scheduler.ownedTaskCount(), 0U);
}

TEST_F(ProductionMeetingLibraryImportSchedulerTest, AnAttemptThatFailsAfterAnOutageNeitherTransitionsNorRunsThePendingRequest)
{
    hold = true;
    scheduler.enqueue(request(Trigger::startup));
    main.runUntilIdle();
    scheduler.enqueue(request(Trigger::applicationBecameActive));
    ASSERT_TRUE(scheduler.hasPendingRequest());
    scheduler.cancelForDatabaseOutage();
    failure = std::make_exception_ptr(ProductionMeetingLibraryImportError::destinationUnavailable(DatabaseUnavailableReasonCode::readFailed));
    release->resolve(true);
    main.runUntilIdle();
    advance(30s);
    EXPECT_TRUE(transitions.empty()) << "the outage was reported once, by whoever caused it";
    EXPECT_EQ(attempts, 1);
}

TEST_F(ProductionMeetingLibraryImportSchedulerTest, NothingStartsOnceQuittingHasBegun)
{
    scheduler.enqueue(request(Trigger::developmentMeetingCompleted));
    main.runUntilIdle();
    sealed = true;
    advance(1s);
    EXPECT_EQ(attempts, 0) << "a sealed admission keeps the armed start from running";
    sealed = false;
    hold = true;
    scheduler.enqueue(request(Trigger::startup));
    main.runUntilIdle();
    scheduler.enqueue(request(Trigger::applicationBecameActive));
    sealed = true;
    release->resolve(true);
    main.runUntilIdle();
    advance(1s);
    EXPECT_EQ(attempts, 1) << "the pending request does not run while quitting";
}

TEST_F(ProductionMeetingLibraryImportSchedulerTest, QuittingCancelsTheAttemptAndTheDelayedStartAndWaitsForBoth)
{
    sleepsUntilCancelled = true;
    scheduler.enqueue(request(Trigger::startup));
    main.runUntilIdle();
    ASSERT_TRUE(scheduler.isAttemptRunning());
    scheduler.enqueue(request(Trigger::applicationBecameActive));
    ASSERT_TRUE(scheduler.hasPendingRequest());

    Task<void> settle = scheduler.settleForApplicationTermination();
    settle.startDetached(main);
    main.runUntilIdle();
    EXPECT_TRUE(settle.isDone());
    EXPECT_EQ(scheduler.ownedTaskCount(), 0U);
    EXPECT_FALSE(scheduler.isAttemptRunning());
    EXPECT_FALSE(scheduler.hasPendingRequest());
    advance(1h);
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(transitions.empty()) << "the cancelled import is no library failure";
}

}  // namespace
}  // namespace tandrel
