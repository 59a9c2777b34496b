#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Concurrency/ExecutorStoppedError.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/Task.hpp"
#include "Concurrency/Yield.hpp"
#include "Support/TaskTestSupport.hpp"

namespace tandrel {
namespace {

using testing::moveTo;
using testing::recordStop;
using testing::runToEnd;

Task<void> setFlag(bool* flag, std::shared_ptr<int> /*lifetime*/)
{
    *flag = true;
    co_return;
}

TEST(TaskTest, StartsOnlyWhenStartedAndDropsUnrunWhenNeverStarted)
{
    ManualExecutor main;
    bool ran = false;
    auto lifetime = std::make_shared<int>(0);
    std::weak_ptr<int> frameHold = lifetime;
    {
        auto neverStarted = setFlag(&ran, std::move(lifetime));
        main.runUntilIdle();
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(frameHold.expired());

    auto started = setFlag(&ran, nullptr);
    main.runUntilIdle();
    EXPECT_FALSE(ran);
    started.start(main);
    EXPECT_FALSE(ran);
    main.runUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(started.isDone());
}

struct Hops {
    bool startedOnMain = false;
    std::thread::id workThread;
    bool workResumedOnQueue = false;
    bool resumedOnMain = false;
    std::thread::id resumedThread;
};

Task<std::thread::id> workOn(SerialQueue* queue, Hops* hops)
{
    co_await queue->schedule();
    co_await yield();
    hops->workResumedOnQueue = queue->isCurrent();
    co_return std::this_thread::get_id();
}

Task<void> hopAndReturn(ManualExecutor* main, SerialQueue* queue, Hops* hops)
{
    hops->startedOnMain = main->isCurrent();
    hops->workThread = co_await workOn(queue, hops);
    hops->resumedOnMain = main->isCurrent();
    hops->resumedThread = std::this_thread::get_id();
}

TEST(TaskTest, AwaitingWorkOnAnotherExecutorResumesOnTheTasksOwn)
{
    ManualExecutor main;
    SerialQueue queue("com.pavik.tandrel.test-hop");
    Hops hops;
    runToEnd(main, hopAndReturn(&main, &queue, &hops));

    EXPECT_TRUE(hops.startedOnMain);
    EXPECT_TRUE(hops.workResumedOnQueue);
    EXPECT_NE(hops.workThread, std::this_thread::get_id());
    EXPECT_TRUE(hops.resumedOnMain);
    EXPECT_EQ(hops.resumedThread, std::this_thread::get_id());
}

Task<std::string> countedWork(int* runs, bool fail)
{
    ++*runs;
    if (fail) {
        throw std::runtime_error("work failed");
    }
    co_return "result";
}

Task<void> awaitInto(Task<std::string> task, std::vector<std::string>* outcomes)
{
    try {
        outcomes->push_back(co_await task);
    } catch (const std::runtime_error& error) {
        outcomes->push_back(std::string("error: ") + error.what());
    }
}

TEST(TaskTest, EveryAwaiterOfOneTaskGetsItsOneResultOrError)
{
    struct Case {
        bool fail;
        std::string expected;
    };
    for (const auto& testCase : {Case{false, "result"}, Case{true, "error: work failed"}}) {
        ManualExecutor main;
        int runs = 0;
        std::vector<std::string> outcomes;
        auto shared = countedWork(&runs, testCase.fail);
        std::vector<Task<void>> awaiters;
        for (int index = 0; index < 3; ++index) {
            awaiters.push_back(awaitInto(shared, &outcomes));
            awaiters.back().start(main);
        }
        main.runUntilIdle();
        // Awaiting a task that has ended returns its result at once.
        auto late = awaitInto(shared, &outcomes);
        late.start(main);
        main.runUntilIdle();

        EXPECT_EQ(runs, 1);
        EXPECT_EQ(outcomes, std::vector<std::string>(4, testCase.expected));
    }
}

Task<void> appendTwice(std::vector<std::string>* log, std::string name)
{
    log->push_back(name + "1");
    co_await yield();
    log->push_back(name + "2");
}

TEST(TaskTest, YieldLetsQueuedWorkRunFirst)
{
    ManualExecutor main;
    std::vector<std::string> log;
    auto first = appendTwice(&log, "a");
    auto second = appendTwice(&log, "b");
    first.start(main);
    second.start(main);
    main.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
}

// A task whose executor shuts down before it could go on neither leaks nor leaves its
// awaiter hanging: it ends where it was, and the awaiter receives ExecutorStoppedError.
TEST(TaskTest, ATaskWhoseExecutorIsDestroyedBeforeResumingItEndsAndItsAwaiterIsTold)
{
    ManualExecutor main;
    auto doomed = std::make_unique<ManualExecutor>();
    auto lifetime = std::make_shared<int>(0);
    const std::weak_ptr<int> frameHold = lifetime;
    bool stopped = false;
    auto awaiter = recordStop(moveTo(*doomed, std::move(lifetime)), &stopped);
    awaiter.startDetached(main);
    main.runUntilIdle();
    ASSERT_EQ(doomed->pendingCount(), 1u);

    doomed.reset();
    main.runUntilIdle();
    EXPECT_TRUE(awaiter.isDone());
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(frameHold.expired());
}

TEST(TaskTest, ATaskQueuedBehindTheJobThatDropsItsQueueEndsAndItsAwaiterIsTold)
{
    ManualExecutor main;
    auto queue = std::make_shared<SerialQueue>("com.pavik.tandrel.test-dropped");
    SerialQueue& target = *queue;
    std::promise<void> release;
    target.async([owned = std::move(queue), go = release.get_future().share()]() mutable {
        go.wait();
        owned.reset();
    });
    auto lifetime = std::make_shared<int>(0);
    const std::weak_ptr<int> frameHold = lifetime;
    bool stopped = false;
    auto awaiter = recordStop(moveTo(target, std::move(lifetime)), &stopped);
    awaiter.startDetached(main);
    main.runUntilIdle();
    // Queued behind the task's resumption, so dropped after it.
    auto signal = std::make_shared<testing::DestructionSignal>();
    auto dropped = signal->destroyed.get_future();
    target.async([signal = std::move(signal)] {});

    release.set_value();
    dropped.wait();
    main.runUntilIdle();
    EXPECT_TRUE(awaiter.isDone());
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(frameHold.expired());
}

}  // namespace
}  // namespace tandrel
