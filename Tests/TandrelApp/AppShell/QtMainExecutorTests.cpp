#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <vector>

#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/QtMainExecutor.hpp"

namespace tandrel {
namespace {

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "TandrelAppShellTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void pumpUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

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
    application();
    QtMainExecutor main;
    SerialQueue background("com.pavik.tandrel.test-main-hop");
    QThread* backgroundThread = nullptr;
    QThread* resumedThread = nullptr;
    std::atomic<bool> finished = false;

    auto task = hopBackToMain(background, main, &backgroundThread, &resumedThread, &finished);
    task.start(main);
    pumpUntil([&] { return finished.load(); });

    EXPECT_NE(backgroundThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(resumedThread, QCoreApplication::instance()->thread());
}

TEST(QtMainExecutorTest, RunsPostedWorkLaterInOrderAndKnowsItsThread)
{
    application();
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

    pumpUntil([&] { return ran.size() == 2; });
    EXPECT_EQ(ran, (std::vector{1, 2}));
    EXPECT_TRUE(currentInsideWork);
    EXPECT_FALSE(offThreadIsCurrent);
}

}  // namespace
}  // namespace tandrel
