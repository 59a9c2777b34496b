// The language-model generation gate: first in, first out, per-waiter time-outs that name the
// queue depth, cancellation of queued and already cancelled callers.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/LocalLLM/Qwen3InferenceGate.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

Task<void> acquireInto(Qwen3InferenceGate* gate, Clock::Duration timeout, std::vector<std::string>* log, std::string name)
{
    try {
        co_await gate->acquire(timeout);
        log->push_back(name + " acquired");
    } catch (const Qwen3InferenceGate::TimedOutError& error) {
        log->push_back(name + ": " + error.what());
    } catch (const CancellationError&) {
        log->push_back(name + " cancelled");
    }
}

class Qwen3InferenceGateTest : public ::testing::Test {
protected:
    // Starts an acquirer and runs it until it is served or queued.
    const Task<void>& arrive(const std::string& name, Clock::Duration timeout = 90s)
    {
        const Task<void>& task = acquirers.emplace_back(acquireInto(&gate, timeout, &log, name));
        task.start(executor);
        executor.runUntilIdle();
        return task;
    }

    ManualExecutor executor;
    ManualClock clock;
    Qwen3InferenceGate gate{clock};
    std::vector<std::string> log;
    std::deque<Task<void>> acquirers;
};

TEST_F(Qwen3InferenceGateTest, LetsASingleCallerInAtOnce)
{
    arrive("a");
    EXPECT_EQ(log, std::vector<std::string>{"a acquired"});
    EXPECT_TRUE(gate.isProcessing());
    EXPECT_EQ(gate.waiterCount(), 0u);
    gate.release();
    EXPECT_FALSE(gate.isProcessing());
}

TEST_F(Qwen3InferenceGateTest, ServesWaitersInArrivalOrderAndTimesOutTheOneThatWaitsTooLong)
{
    const std::string secondTimedOut = "second: Qwen3 inference gate wait timed out after 10.0 seconds (queue depth 2) "
                                       "\u2014 a prior generation may be stuck holding it.";
    arrive("holder");
    arrive("first", 90s);
    arrive("second", 10s);
    arrive("third", 90s);
    EXPECT_EQ(gate.waiterCount(), 3u);
    testing::StandardErrorCapture capture;
    clock.advance(10s);
    executor.runUntilIdle();
    const std::string events = capture.finish();
    EXPECT_EQ(log, (std::vector<std::string>{"holder acquired", secondTimedOut}));
    const std::string timedOutEvent = "qwen3inferencegate_acquire_timed_out_after";
    const auto firstEvent = events.find(timedOutEvent);
    ASSERT_NE(firstEvent, std::string::npos) << events;
    EXPECT_EQ(events.find(timedOutEvent, firstEvent + 1), std::string::npos) << "one event per time-out";
    gate.release();
    executor.runUntilIdle();
    gate.release();
    executor.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"holder acquired", secondTimedOut, "first acquired",
                                             "third acquired"}));
    // The gate passed from holder to holder without ever being free in between.
    EXPECT_TRUE(gate.isProcessing());
    gate.release();
    EXPECT_FALSE(gate.isProcessing());
}

TEST_F(Qwen3InferenceGateTest, DescribesATimeOutWithItsDurationAndQueueDepth)
{
    const Qwen3InferenceGate::TimedOutError error(90s, 3);
    EXPECT_EQ(std::string(error.what()),
              "Qwen3 inference gate wait timed out after 90.0 seconds (queue depth 3) \u2014 a prior generation may be "
              "stuck holding it.");
    EXPECT_EQ(durationDescription(250ms), "0.25 seconds");
}

TEST_F(Qwen3InferenceGateTest, DropsACancelledWaiterAndServesTheNextOne)
{
    arrive("holder");
    const Task<void>& cancelled = arrive("cancelled");
    arrive("next");
    cancelled.cancel();
    executor.runUntilIdle();
    EXPECT_EQ(gate.waiterCount(), 1u);
    gate.release();
    executor.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"holder acquired", "cancelled cancelled", "next acquired"}));
}

TEST_F(Qwen3InferenceGateTest, RefusesAnAlreadyCancelledCallerWithoutTakingAFreeGate)
{
    Task<void> task = acquireInto(&gate, 90s, &log, "late");
    task.cancel();
    task.start(executor);
    executor.runUntilIdle();
    EXPECT_EQ(log, std::vector<std::string>{"late cancelled"});
    EXPECT_FALSE(gate.isProcessing());
}

TEST_F(Qwen3InferenceGateTest, ReleasingAFreeGateLeavesItFree)
{
    gate.release();
    EXPECT_FALSE(gate.isProcessing());
    arrive("a");
    EXPECT_EQ(log, std::vector<std::string>{"a acquired"});
}

TEST_F(Qwen3InferenceGateTest, AServedWaitersTimerFindsNothingToDo)
{
    arrive("holder");
    arrive("waiter", 5s);
    gate.release();
    executor.runUntilIdle();
    clock.advance(5s);
    executor.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"holder acquired", "waiter acquired"}));
    EXPECT_TRUE(gate.isProcessing());
}

TEST_F(Qwen3InferenceGateTest, GivesAWaiterExactlyOneOutcomeWhenItsReleaseAndTimeOutMeet)
{
    arrive("holder");
    arrive("waiter", 5s);
    // Both happen before the waiter runs again.
    clock.advance(5s);
    gate.release();
    executor.runUntilIdle();
    ASSERT_EQ(log.size(), 2u);
    const bool served = log[1] == "waiter acquired";
    EXPECT_TRUE(served || log[1].starts_with("waiter: Qwen3 inference gate wait timed out")) << log[1];
    EXPECT_EQ(gate.isProcessing(), served);
    EXPECT_EQ(gate.waiterCount(), 0u);
}

// Generations on pool threads: never two inside at once.
Task<void> generateRepeatedly(Qwen3InferenceGate* gate, int* inside, int* maximumInside, int* completed)
{
    for (int round = 0; round < 50; ++round) {
        co_await gate->acquire(10s);
        *maximumInside = std::max(*maximumInside, ++*inside);
        ++*completed;
        --*inside;
        gate->release();
    }
}

TEST(Qwen3InferenceGateThreads, LetsOneCallerAtATimeInFromManyThreads)
{
    Qwen3InferenceGate gate(SystemClock::shared());
    int inside = 0;
    int maximumInside = 0;
    int completed = 0;
    std::vector<Task<void>> callers;
    for (int caller = 0; caller < 4; ++caller) {
        callers.push_back(generateRepeatedly(&gate, &inside, &maximumInside, &completed));
        callers.back().start(BackgroundPool::shared());
    }
    for (const Task<void>& caller : callers) {
        testing::blockingWait(caller, BackgroundPool::shared());
    }
    EXPECT_EQ(maximumInside, 1);
    EXPECT_EQ(completed, 200);
    EXPECT_FALSE(gate.isProcessing());
}

}  // namespace
}  // namespace tandrel
