#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/AsyncGate.hpp"
#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Concurrency/Task.hpp"
#include "Support/TaskTestSupport.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// What the acquirers saw, in the order they saw it, and the permits they hold.
struct GateLog {
    std::vector<std::string> events;
    std::map<std::string, AsyncGate::Permit> held;
};

Task<void> acquireInto(AsyncGate* gate, std::optional<Clock::Duration> timeout, GateLog* log, std::string name)
{
    try {
        log->held.emplace(name, co_await gate->acquire(timeout));
        log->events.push_back(name + " acquired");
    } catch (const AsyncGateError& error) {
        if (error.errorCase() == AsyncGateError::Case::timedOut) {
            log->events.push_back(name + " timed out after " + std::to_string(error.waited().count()) +
                                  "ns at depth " + std::to_string(error.queueDepth()));
        } else {
            log->events.push_back(name + " refused: shutdown");
        }
    } catch (const CancellationError&) {
        log->events.push_back(name + " cancelled");
    }
}

class AsyncGateTest : public ::testing::Test {
protected:
    // Starts an acquirer and runs the executor until it is served or queued.
    const Task<void>& arrive(const std::string& name, std::optional<Clock::Duration> timeout = std::nullopt)
    {
        const auto& acquirer = acquirers.emplace_back(acquireInto(&gate, timeout, &log, name));
        acquirer.start(main);
        main.runUntilIdle();
        return acquirer;
    }

    void releaseHeldBy(const std::string& name)
    {
        gate.release(log.held.at(name));
        main.runUntilIdle();
    }

    ManualExecutor main;
    ManualClock clock;
    AsyncGate gate{clock};
    GateLog log;
    std::deque<Task<void>> acquirers;
};

TEST_F(AsyncGateTest, ServesThreeWaitersInArrivalOrderAndTimesOutTheFourth)
{
    arrive("holder");
    EXPECT_EQ(clock.pendingTimerCount(), 0u);  // a free gate is taken without waiting or timing
    for (const char* name : {"first", "second", "third"}) {
        arrive(name, 60s);
    }
    arrive("fourth", 1s);
    EXPECT_EQ(gate.waiterCount(), 4u);

    clock.advance(1s);
    main.runUntilIdle();
    releaseHeldBy("holder");
    releaseHeldBy("first");
    releaseHeldBy("second");

    EXPECT_EQ(log.events, (std::vector<std::string>{"holder acquired", "fourth timed out after 1000000000ns at depth 4",
                              "first acquired", "second acquired", "third acquired"}));
    std::vector<std::uint64_t> ids;
    for (const auto& [name, permit] : log.held) {
        ids.push_back(permit.id);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(gate.waiterCount(), 0u);
    EXPECT_TRUE(gate.isHeld());
}

TEST_F(AsyncGateTest, AStalePermitLeavesTheHolderAndTheQueueAlone)
{
    arrive("holder");
    arrive("first");
    arrive("second");
    const auto stale = log.held.at("holder");
    releaseHeldBy("holder");
    gate.release(stale);
    main.runUntilIdle();

    EXPECT_EQ(log.events, (std::vector<std::string>{"holder acquired", "first acquired"}));
    EXPECT_EQ(gate.waiterCount(), 1u);
    releaseHeldBy("first");
    EXPECT_EQ(log.events.back(), "second acquired");
}

TEST_F(AsyncGateTest, ACancelledWaiterLeavesAndTheOthersKeepTheirPlaces)
{
    arrive("holder");
    arrive("first", 60s);
    const auto& second = arrive("second", 60s);
    arrive("third", 60s);
    second.cancel();
    main.runUntilIdle();
    EXPECT_EQ(gate.waiterCount(), 2u);
    releaseHeldBy("holder");
    releaseHeldBy("first");

    EXPECT_EQ(log.events, (std::vector<std::string>{"holder acquired", "second cancelled", "first acquired", "third acquired"}));
    // The time-outs of served and cancelled waiters are disarmed.
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(AsyncGateTest, AnAlreadyCancelledTaskIsRefusedWithoutTakingTheFreeGate)
{
    auto acquirer = acquireInto(&gate, std::nullopt, &log, "early");
    acquirer.cancel();
    acquirer.start(main);
    main.runUntilIdle();
    EXPECT_EQ(log.events, std::vector<std::string>{"early cancelled"});
    EXPECT_FALSE(gate.isHeld());
}

TEST_F(AsyncGateTest, APermitHandedToATaskCancelledMeanwhileGoesToTheNextWaiter)
{
    arrive("holder");
    const auto& first = arrive("first");
    arrive("second");
    gate.release(log.held.at("holder"));  // hands over to "first", which has not run yet
    first.cancel();
    main.runUntilIdle();
    EXPECT_EQ(log.events, (std::vector<std::string>{"holder acquired", "first cancelled", "second acquired"}));
}

// Destroying the gate refuses its waiters; a task it handed the permit to just before, and
// which was cancelled meanwhile, gives the permit back without reaching the gone gate.
TEST(AsyncGateLifetimeTest, DestroyedWhileAPermitIsUnderwayItLeavesItsAcquirersSafe)
{
    ManualExecutor main;
    ManualClock clock;
    auto gate = std::make_unique<AsyncGate>(clock);
    GateLog log;
    std::deque<Task<void>> acquirers;
    for (const char* name : {"holder", "first", "second"}) {
        acquirers.push_back(acquireInto(gate.get(), 60s, &log, name));
        acquirers.back().start(main);
        main.runUntilIdle();
    }
    gate->release(log.held.at("holder"));  // hands over to "first", which has not run yet
    acquirers[1].cancel();
    gate.reset();
    main.runUntilIdle();

    EXPECT_EQ(log.events, (std::vector<std::string>{"holder acquired", "first cancelled", "second refused: shutdown"}));
    for (const auto& acquirer : acquirers) {
        EXPECT_TRUE(acquirer.isDone());
    }
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(AsyncGateTest, AWaiterThatTimedOutNeverReceivesTheGateLater)
{
    arrive("holder");
    arrive("impatient", 1s);
    clock.advance(1s);
    main.runUntilIdle();
    releaseHeldBy("holder");
    EXPECT_FALSE(gate.isHeld());
    EXPECT_EQ(log.events.back(), "impatient timed out after 1000000000ns at depth 1");
}

Task<void> noteClosed(AsyncGate* gate, bool* closed)
{
    co_await gate->waitUntilClosed();
    *closed = true;
}

TEST_F(AsyncGateTest, ShutdownFailsWaitersInOrderAndClosesOnTheLastRelease)
{
    arrive("holder");
    arrive("first");
    arrive("second");
    bool closed = false;
    auto closeWaiter = noteClosed(&gate, &closed);
    closeWaiter.start(main);

    gate.beginShutdown();
    main.runUntilIdle();
    EXPECT_EQ(gate.state(), AsyncGate::State::closing);
    arrive("late");
    gate.beginShutdown();  // no effect on a closing gate
    EXPECT_FALSE(closed);

    releaseHeldBy("holder");
    EXPECT_EQ(gate.state(), AsyncGate::State::closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(log.events, (std::vector<std::string>{"holder acquired", "first refused: shutdown", "second refused: shutdown",
                              "late refused: shutdown"}));
}

TEST_F(AsyncGateTest, ShutdownOfAFreeGateClosesItAtOnce)
{
    gate.beginShutdown();
    EXPECT_EQ(gate.state(), AsyncGate::State::closed);
    bool closed = false;
    auto closeWaiter = noteClosed(&gate, &closed);
    closeWaiter.start(main);
    main.runUntilIdle();
    EXPECT_TRUE(closed);
    arrive("after");
    EXPECT_EQ(log.events, std::vector<std::string>{"after refused: shutdown"});
}

struct Exclusion {
    int holders = 0;  // guarded by the gate
    int mostAtOnce = 0;
    int entries = 0;
};

Task<void> enterRepeatedly(AsyncGate* gate, Exclusion* exclusion, int times)
{
    for (int entry = 0; entry < times; ++entry) {
        const auto permit = co_await gate->acquire(1h);
        ++exclusion->holders;
        exclusion->mostAtOnce = std::max(exclusion->mostAtOnce, exclusion->holders);
        ++exclusion->entries;
        --exclusion->holders;
        gate->release(permit);
    }
}

Task<void> awaitAll(std::vector<Task<void>> tasks)
{
    for (const auto& task : tasks) {
        co_await task;
    }
}

TEST(AsyncGateStressTest, NeverAdmitsTwoHoldersFromManyThreads)
{
    BackgroundPool pool(8);
    AsyncGate gate(SystemClock::shared());
    Exclusion exclusion;
    std::vector<Task<void>> tasks;
    for (int task = 0; task < 32; ++task) {
        tasks.push_back(enterRepeatedly(&gate, &exclusion, 25));
        tasks.back().start(pool);
    }
    testing::blockingWait(awaitAll(tasks), pool);
    EXPECT_EQ(exclusion.entries, 32 * 25);
    EXPECT_EQ(exclusion.mostAtOnce, 1);
    EXPECT_FALSE(gate.isHeld());
}

}  // namespace
}  // namespace tandrel
