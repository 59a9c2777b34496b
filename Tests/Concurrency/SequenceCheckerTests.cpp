#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "Concurrency/FailureReporting.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/RunOn.hpp"
#include "Concurrency/SequenceChecker.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/SingleProducerRing.hpp"
#include "Concurrency/WeakPtrFactory.hpp"
#include "Support/TaskTestSupport.hpp"

namespace tandrel {
namespace {

// A class whose state belongs to the executor it is given, checked the way the code base checks.
class QueueBoundCounter {
public:
    explicit QueueBoundCounter(const Executor& executor) : sequence_(executor) {}
    void increment()
    {
        TANDREL_CHECK_SEQUENCE(sequence_);
        ++count_;
    }
    SequenceChecker& sequence() { return sequence_; }

private:
    int count_ = 0;
    SequenceChecker sequence_;
};

void onAnotherThread(const std::function<void()>& work) { std::thread(work).join(); }

class SequenceCheckerDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SequenceCheckerDeathTest, AMainThreadObjectDiesWhenCalledFromAnotherThreadNamingTheMethod)
{
    ManualExecutor main;
    QueueBoundCounter counter(main);
    // The test body is the main thread, inside and outside the executor's jobs.
    counter.increment();
    main.runNow([&] { counter.increment(); });
    EXPECT_DEATH(onAnotherThread([&] { counter.increment(); }),
                 "Threading check failed: .*QueueBoundCounter::increment\\(\\) called off the main thread");
}

TEST_F(SequenceCheckerDeathTest, AQueueBoundObjectAdmitsOnlyItsQueuesOwnWork)
{
    SerialQueue queue("com.pavik.tandrel.test-sequence-checker");
    QueueBoundCounter counter(queue);
    queue.sync([&] { counter.increment(); });
    EXPECT_DEATH(counter.increment(), "QueueBoundCounter::increment\\(\\) called off the executor it is bound to");
}

TEST_F(SequenceCheckerDeathTest, AHandedOverObjectFollowsItsNewOwner)
{
    ManualExecutor main;
    SerialQueue queue("com.pavik.tandrel.test-sequence-handover");
    QueueBoundCounter counter(main);
    counter.sequence().bindTo(queue);
    queue.sync([&] { counter.increment(); });
    EXPECT_DEATH(counter.increment(), "QueueBoundCounter::increment");

    // Detached, the first caller takes it over and every other thread is refused.
    counter.sequence().detach();
    onAnotherThread([&] { counter.increment(); });
    EXPECT_DEATH(counter.increment(), "QueueBoundCounter::increment");
}

TEST_F(SequenceCheckerDeathTest, ALockedMethodOffItsQueueDies)
{
    SerialQueue queue("com.pavik.tandrel.test-locked-check");
    queue.sync([&] { TANDREL_CHECK_ON_EXECUTOR(queue); });
    EXPECT_DEATH(TANDREL_CHECK_ON_EXECUTOR(queue), "must run on its queue");
}

TEST(ManualExecutorMainThreadTest, ItsCreatorIsTheMainThreadUnlessAnotherThreadPumpsIt)
{
    ManualExecutor main;
    EXPECT_TRUE(main.isMainThread());
    EXPECT_FALSE(main.isCurrent());
    bool pumpingThreadIsMain = false;
    main.post([&] { pumpingThreadIsMain = main.isMainThread(); });
    onAnotherThread([&] { main.runUntilIdle(); });
    EXPECT_TRUE(pumpingThreadIsMain);
    onAnotherThread([&] { EXPECT_FALSE(main.isMainThread()); });
}

TEST(ManualExecutorMainThreadTest, WorkThatThrowsLeavesTheExecutorNotRunning)
{
    ManualExecutor main;
    EXPECT_THROW(main.runNow([] { throw std::runtime_error("the work failed"); }), std::runtime_error);
    EXPECT_FALSE(main.isCurrent());
    // Nothing runs now, so another thread that pumps it later is not mistaken for it.
    onAnotherThread([&] { EXPECT_FALSE(main.isCurrent()); });
}

ConcurrencyFailure lastReportedFailure{};
int reportedFailures = 0;

TEST(SerialQueueSyncReportTest, SyncOnItsOwnQueueIsReportedInACheckedBuild)
{
    reportedFailures = 0;
    setConcurrencyFailureReporter([](ConcurrencyFailure failure) noexcept {
        lastReportedFailure = failure;
        ++reportedFailures;
    });
    SerialQueue queue("com.pavik.tandrel.test-sync-report");
    EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 7; }); }), 7);
    setConcurrencyFailureReporter(nullptr);
    EXPECT_EQ(reportedFailures, TANDREL_THREADING_CHECKS ? 1 : 0);
    if (reportedFailures == 1) {
        EXPECT_EQ(lastReportedFailure, ConcurrencyFailure::serialQueueSyncOnItsOwnQueue);
        EXPECT_STREQ(concurrencyFailureEvent(lastReportedFailure), "serial_queue_sync_on_its_own_queue");
    }
}

TEST(SingleProducerRingCapacityTest, ARingWithoutRoomIsRefused)
{
    EXPECT_THROW(SingleProducerRing<float>(0), std::invalid_argument);
    SingleProducerRing<float> one(1);
    EXPECT_EQ(one.writable().size(), 1u);
}

struct WeakOwner {
    explicit WeakOwner(const Executor& executor) : weakFactory(*this, executor) {}
    int value = 7;
    WeakPtrFactory<WeakOwner> weakFactory;
};

TEST_F(SequenceCheckerDeathTest, AWeakPointerAnswersItsOwnerOnItsExecutorUntilTheOwnerGoes)
{
    ManualExecutor main;
    WeakPtr<WeakOwner> weak;
    EXPECT_EQ(weak.get(), nullptr);
    {
        WeakOwner owner(main);
        weak = owner.weakFactory.weakPtr();
        const WeakPtr<WeakOwner> copy = weak;
        ASSERT_NE(copy.get(), nullptr);
        EXPECT_EQ(copy.get()->value, 7);
        EXPECT_DEATH(onAnotherThread([&] { static_cast<void>(copy.get()); }),
                     "AWeakPointerAnswersItsOwnerOnItsExecutorUntilTheOwnerGoes.* called off the main thread");

        WeakOwner early(main);
        const WeakPtr<WeakOwner> handedOut = early.weakFactory.weakPtr();
        early.weakFactory.invalidateWeakPtrs();
        EXPECT_EQ(handedOut.get(), nullptr);
    }
    EXPECT_EQ(weak.get(), nullptr);
    // An expired one answers null on any thread.
    onAnotherThread([&] { EXPECT_EQ(weak.get(), nullptr); });
}

struct HopReport {
    int value = 0;
    bool ranOnQueue = false;
    bool backOnMain = false;
    bool failed = false;
};

Task<void> hopAndReport(SerialQueue& queue, ManualExecutor& main, bool throwOnQueue, HopReport* report)
{
    try {
        report->value = co_await runOn(queue, [&]() -> int {
            report->ranOnQueue = queue.isCurrent();
            if (throwOnQueue) {
                throw std::runtime_error("failed on the queue");
            }
            return 42;
        });
    } catch (const std::runtime_error&) {
        report->failed = true;
    }
    report->backOnMain = main.isCurrent();
}

TEST(RunOnTest, RunsTheWorkOnTheTargetAndResumesTheTaskOnItsOwnExecutor)
{
    ManualExecutor main;
    SerialQueue queue("com.pavik.tandrel.test-run-on");
    for (const bool throwOnQueue : {false, true}) {
        HopReport report;
        testing::runToEnd(main, hopAndReport(queue, main, throwOnQueue, &report));
        EXPECT_EQ(report.value, throwOnQueue ? 0 : 42);
        EXPECT_EQ(report.failed, throwOnQueue);
        EXPECT_TRUE(report.ranOnQueue);
        EXPECT_TRUE(report.backOnMain);
    }
}

}  // namespace
}  // namespace tandrel
