#include <gtest/gtest.h>

#include <future>
#include <stop_token>
#include <thread>
#include <variant>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Concurrency/Task.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "Support/TaskTestSupport.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

enum class SleepEnd { notYet, elapsed, cancelled };

Task<void> sleepAndNote(Clock* clock, Clock::Duration duration, SleepEnd* end)
{
    try {
        co_await sleep(*clock, duration);
        *end = SleepEnd::elapsed;
    } catch (const CancellationError&) {
        *end = SleepEnd::cancelled;
    }
}

TEST(SleepTest, EndsExactlyWhenTheManualClockReachesItsDuration)
{
    ManualExecutor main;
    ManualClock clock;
    SleepEnd end = SleepEnd::notYet;
    auto sleeper = sleepAndNote(&clock, 5s, &end);
    sleeper.start(main);
    main.runUntilIdle();

    clock.advance(4999ms);
    main.runUntilIdle();
    EXPECT_EQ(end, SleepEnd::notYet);
    clock.advance(1ms);
    main.runUntilIdle();
    EXPECT_EQ(end, SleepEnd::elapsed);
}

TEST(SleepTest, CancellationEndsItAtOnceAndDisarmsItsTimer)
{
    ManualExecutor main;
    ManualClock clock;
    SleepEnd end = SleepEnd::notYet;
    auto sleeper = sleepAndNote(&clock, 1h, &end);
    sleeper.start(main);
    main.runUntilIdle();
    ASSERT_EQ(clock.pendingTimerCount(), 1u);

    sleeper.cancel();
    main.runUntilIdle();
    EXPECT_EQ(end, SleepEnd::cancelled);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST(SleepTest, AlreadyCancelledTaskDoesNotSleep)
{
    ManualExecutor main;
    ManualClock clock;
    SleepEnd end = SleepEnd::notYet;
    auto sleeper = sleepAndNote(&clock, 1h, &end);
    sleeper.cancel();
    sleeper.start(main);
    main.runUntilIdle();
    EXPECT_EQ(end, SleepEnd::cancelled);
}

Task<void> sleepOnToken(Clock* clock, std::stop_token token, SleepEnd* end)
{
    try {
        co_await sleep(*clock, 1h, std::move(token));
        *end = SleepEnd::elapsed;
    } catch (const CancellationError&) {
        *end = SleepEnd::cancelled;
    }
}

TEST(SleepTest, AnExplicitTokenCancelsIt)
{
    ManualExecutor main;
    ManualClock clock;
    std::stop_source source;
    SleepEnd end = SleepEnd::notYet;
    auto sleeper = sleepOnToken(&clock, source.get_token(), &end);
    sleeper.start(main);
    main.runUntilIdle();
    source.request_stop();
    main.runUntilIdle();
    EXPECT_EQ(end, SleepEnd::cancelled);
}

Task<void> announceThenSleep(std::promise<void>* sleeping)
{
    sleeping->set_value();
    co_await sleep(SystemClock::shared(), 1h);
}

TEST(SleepTest, ACancelledRealSleepWakesPromptly)
{
    // Waits for the task's end without a deadline: a sleep that ignored its cancellation
    // would hold the test for the whole hour.
    SerialQueue queue("com.pavik.tandrel.test-sleep");
    std::promise<void> sleeping;
    auto sleeper = announceThenSleep(&sleeping);
    sleeper.start(queue);
    sleeping.get_future().wait();
    sleeper.cancel();
    EXPECT_THROW(testing::blockingWait(sleeper, queue), CancellationError);
}

Task<void> parentOf(Task<void> child) { co_await child; }

TEST(CancellationTest, CancellingATaskCancelsTheChildItAwaits)
{
    ManualExecutor main;
    ManualClock clock;
    SleepEnd end = SleepEnd::notYet;
    auto child = sleepAndNote(&clock, 1h, &end);
    auto parent = parentOf(child);
    parent.start(main);
    main.runUntilIdle();
    parent.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_EQ(end, SleepEnd::cancelled);
    EXPECT_TRUE(parent.isDone());
}

Task<void> startUnstructured(Task<void> other, ManualExecutor* main, Latch<std::monostate>* release)
{
    other.start(*main);
    co_await release->wait();
}

TEST(CancellationTest, AnUnstructuredTaskIsNotCancelledWithTheTaskThatStartedIt)
{
    ManualExecutor main;
    ManualClock clock;
    Latch<std::monostate> release;
    SleepEnd end = SleepEnd::notYet;
    auto unstructured = sleepAndNote(&clock, 1s, &end);
    auto starter = startUnstructured(unstructured, &main, &release);
    starter.start(main);
    main.runUntilIdle();
    starter.cancel();
    release.resolve({});
    clock.advance(1s);
    main.runUntilIdle();
    EXPECT_FALSE(unstructured.isCancelled());
    EXPECT_EQ(end, SleepEnd::elapsed);
}

struct HandlerRecord {
    std::thread::id handlerThread;
    bool cancelledAfterResume = false;
};

Task<void> waitWithHandler(Latch<std::monostate>* release, HandlerRecord* record)
{
    const std::stop_callback handler(currentStopToken(), [record] { record->handlerThread = std::this_thread::get_id(); });
    co_await release->wait();
    record->cancelledAfterResume = isCancelled();
}

TEST(CancellationTest, HandlersRunOnTheCancellingThread)
{
    ManualExecutor main;
    Latch<std::monostate> release;
    HandlerRecord record;
    auto waiter = waitWithHandler(&release, &record);
    waiter.start(main);
    main.runUntilIdle();

    std::thread::id cancellingThread;
    std::thread canceller([&] {
        cancellingThread = std::this_thread::get_id();
        waiter.cancel();
    });
    canceller.join();
    release.resolve({});
    main.runUntilIdle();
    EXPECT_EQ(record.handlerThread, cancellingThread);
    EXPECT_TRUE(record.cancelledAfterResume);
}

TEST(CancellationTest, CheckCancellationOutsideATaskNeverThrows)
{
    EXPECT_FALSE(isCancelled());
    EXPECT_NO_THROW(checkCancellation());
    EXPECT_FALSE(currentStopToken().stop_possible());
}

}  // namespace
}  // namespace tandrel
