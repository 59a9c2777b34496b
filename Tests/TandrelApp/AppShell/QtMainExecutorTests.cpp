#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

#include "Concurrency/ExecutorStoppedError.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/Task.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "Support/QtTestApplication.hpp"
#include "TandrelApp/AppShell/QtMainExecutor.hpp"

namespace tandrel {
namespace {

using testing::moveTo;
using testing::pumpEventsUntil;
using testing::recordStop;

Task<void> hopBackToMain(SerialQueue& background, QtMainExecutor& main, QThread** backgroundThread, QThread** resumedThread,
                         std::atomic<bool>* finished)
{
    co_await background.schedule();
    *backgroundThread = QThread::currentThread();
    co_await main.schedule();
    *resumedThread = QThread::currentThread();
    finished->store(true);
}

TEST(QtMainExecutorTest, ATaskThatHopsToTheMainExecutorResumesOnTheGuiThread)
{
    testing::qtTestApplication();
    QtMainExecutor main;
    SerialQueue background("com.pavik.tandrel.test-main-hop");
    QThread* backgroundThread = nullptr;
    QThread* resumedThread = nullptr;
    std::atomic<bool> finished = false;

    auto task = hopBackToMain(background, main, &backgroundThread, &resumedThread, &finished);
    task.start(main);
    ASSERT_TRUE(pumpEventsUntil([&] { return finished.load(); }));

    EXPECT_NE(backgroundThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(resumedThread, QCoreApplication::instance()->thread());
}

TEST(QtMainExecutorTest, RunsPostedWorkLaterInOrderAndKnowsItsThread)
{
    testing::qtTestApplication();
    QtMainExecutor main;
    std::vector<int> ran;
    bool currentInsideWork = false;
    main.post([&] {
        ran.push_back(1);
        currentInsideWork = main.isCurrent();
    });
    main.post([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());

    bool offThreadIsCurrent = true;
    std::thread([&] { offThreadIsCurrent = main.isCurrent(); }).join();

    ASSERT_TRUE(pumpEventsUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector{1, 2}));
    EXPECT_TRUE(currentInsideWork);
    EXPECT_FALSE(offThreadIsCurrent);
}

// The event loop may end before every task that was to resume on it: destroying the executor
// then ends those tasks, freeing their frames, and tells whoever awaits them.
TEST(QtMainExecutorTest, DestroyedWithATaskWaitingToResumeItEndsThatTask)
{
    testing::qtTestApplication();
    ManualExecutor elsewhere;
    auto main = std::make_unique<QtMainExecutor>();
    auto lifetime = std::make_shared<int>(0);
    const std::weak_ptr<int> frameHold = lifetime;
    bool stopped = false;
    auto awaiter = recordStop(moveTo(*main, std::move(lifetime)), &stopped);
    awaiter.startDetached(elsewhere);
    elsewhere.runUntilIdle();

    main.reset();
    elsewhere.runUntilIdle();
    EXPECT_TRUE(awaiter.isDone());
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(frameHold.expired());
}

}  // namespace
}  // namespace tandrel
