#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Support/TaskTestSupport.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

TEST(ManualExecutorTest, RunsNothingUntilPumpedThenEverythingInOrder)
{
    ManualExecutor executor;
    std::vector<int> ran;
    executor.post([&] {
        ran.push_back(1);
        executor.post([&] { ran.push_back(3); });
    });
    executor.post([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(executor.pendingCount(), 2u);

    EXPECT_EQ(executor.runUntilIdle(), 3u);
    EXPECT_EQ(ran, (std::vector{1, 2, 3}));
    EXPECT_FALSE(executor.runOne());
}

TEST(ManualExecutorTest, IsCurrentOnlyWhileItsWorkRuns)
{
    ManualExecutor executor;
    bool insideWork = false;
    executor.post([&] { insideWork = executor.isCurrent(); });
    EXPECT_FALSE(executor.isCurrent());
    executor.runUntilIdle();
    EXPECT_TRUE(insideWork);
    EXPECT_FALSE(executor.isCurrent());
}

TEST(ManualExecutorTest, RunUntilWaitsForWorkPostedFromOtherThreads)
{
    ManualExecutor executor;
    bool done = false;
    std::jthread poster([&] { executor.post([&] { done = true; }); });
    executor.runUntil([&] { return done; });
    EXPECT_TRUE(done);
}

TEST(SerialQueueTest, RunsWorkOneAtATimeInPostedOrderOnItsOwnThread)
{
    SerialQueue queue("com.pavik.tandrel.test-serial");
    EXPECT_EQ(queue.label(), "com.pavik.tandrel.test-serial");
    std::vector<int> ran;  // touched only on the queue
    bool everyJobOnQueue = true;
    for (int index = 0; index < 100; ++index) {
        queue.async([&, index] {
            everyJobOnQueue = everyJobOnQueue && queue.isCurrent();
            ran.push_back(index);
        });
    }
    const auto count = queue.sync([&] { return ran.size(); });
    EXPECT_EQ(count, 100u);
    EXPECT_TRUE(everyJobOnQueue);
    for (int index = 0; index < 100; ++index) {
        EXPECT_EQ(ran[static_cast<std::size_t>(index)], index);
    }
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, SyncRethrowsTheWorksError)
{
    SerialQueue queue("com.pavik.tandrel.test-sync-error");
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("failed on the queue"); }), std::runtime_error);
}

TEST(SerialQueueTest, SyncFromInsideTheQueueRunsInPlace)
{
    SerialQueue queue("com.pavik.tandrel.test-nested-sync");
    const auto result = queue.sync([&] { return queue.sync([&] { return queue.isCurrent() ? std::string("inner") : std::string(); }); });
    EXPECT_EQ(result, "inner");
}

TEST(SerialQueueTest, AsyncAfterRunsWhenTheClockReachesTheDelay)
{
    ManualClock clock;
    SerialQueue queue("com.pavik.tandrel.test-after", clock);
    std::promise<bool> ranOnQueue;
    queue.asyncAfter(2s, [&] { ranOnQueue.set_value(queue.isCurrent()); });

    clock.advance(1999ms);
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    clock.advance(1ms);
    EXPECT_TRUE(ranOnQueue.get_future().get());
}

TEST(SerialQueueTest, DelayedWorkDueAfterTheQueueIsGoneIsDropped)
{
    ManualClock clock;
    std::atomic<bool> ran = false;
    {
        SerialQueue queue("com.pavik.tandrel.test-gone", clock);
        queue.asyncAfter(1s, [&] { ran = true; });
    }
    clock.advance(1s);
    EXPECT_FALSE(ran);
}

// The queue's own work can hold the last reference to it (an actor that drops itself from a
// callback): the queue then stops without waiting for its own thread, and the work queued
// behind the dropping job is dropped with it.
TEST(SerialQueueTest, ItsOwnWorkCanDropTheLastReferenceToIt)
{
    for (const bool dropInsideTheWork : {true, false}) {
        auto queue = std::make_shared<SerialQueue>("com.pavik.tandrel.test-self-drop");
        SerialQueue& target = *queue;
        auto signal = std::make_shared<testing::DestructionSignal>();
        auto lateWorkGone = signal->destroyed.get_future();
        std::atomic<bool> lateWorkRan = false;
        target.async([owned = std::move(queue), dropInsideTheWork, signal = std::move(signal), &lateWorkRan]() mutable {
            owned->async([signal = std::move(signal), &lateWorkRan] { lateWorkRan = true; });
            if (dropInsideTheWork) {
                owned.reset();
            }
        });
        lateWorkGone.wait();
        EXPECT_FALSE(lateWorkRan) << "dropped inside the work: " << dropInsideTheWork;
    }
}

TEST(BackgroundPoolTest, RunsWorkOnItsOwnThreadsInParallel)
{
    BackgroundPool pool(2);
    // Two jobs that each wait for the other can only finish when they run at the same time.
    std::promise<void> firstStarted;
    std::promise<void> secondStarted;
    std::promise<bool> firstOnPool;
    pool.post([&] {
        firstStarted.set_value();
        secondStarted.get_future().wait();
        firstOnPool.set_value(pool.isCurrent());
    });
    pool.post([&] {
        firstStarted.get_future().wait();
        secondStarted.set_value();
    });
    EXPECT_TRUE(firstOnPool.get_future().get());
    EXPECT_FALSE(pool.isCurrent());
    EXPECT_FALSE(BackgroundPool::shared().isCurrent());
}

}  // namespace
}  // namespace tandrel
