#include <gtest/gtest.h>

#include <memory>
#include <variant>
#include <vector>

#include "Concurrency/Actor.hpp"
#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Task.hpp"
#include "Concurrency/Yield.hpp"
#include "Support/TaskTestSupport.hpp"

namespace tandrel {
namespace {

// Not thread-safe; used only on its own executor.
class Ledger final : public Actor {
public:
    explicit Ledger(Executor& executor) : Actor(executor) {}
    explicit Ledger(std::string label) : Actor(std::move(label)) {}

    // Records one entry, then a second one after a suspension: both on the ledger's executor.
    Task<void> record()
    {
        offExecutorTouches_ += isIsolated() ? 0 : 1;
        ++entries_;
        co_await yield();
        offExecutorTouches_ += isIsolated() ? 0 : 1;
        ++confirmations_;
    }

    // Stays suspended until `signal` is resolved.
    Task<int> recordAfter(Latch<std::monostate>* signal)
    {
        ++entries_;
        co_await signal->wait();
        offExecutorTouches_ += isIsolated() ? 0 : 1;
        co_return ++confirmations_;
    }

    Task<int> entries() { co_return entries_; }
    Task<int> confirmations() { co_return confirmations_; }
    Task<int> offExecutorTouches() { co_return offExecutorTouches_; }

private:
    int entries_ = 0;
    int confirmations_ = 0;
    int offExecutorTouches_ = 0;
};

TEST(ActorTest, AnswersASecondCallWhileItsFirstMethodIsSuspended)
{
    ManualExecutor executor;
    Ledger ledger(executor);
    Latch<std::monostate> signal;
    auto suspended = ledger.recordAfter(&signal);
    auto answered = ledger.entries();
    suspended.start(executor);
    answered.start(executor);
    executor.runUntilIdle();

    EXPECT_FALSE(suspended.isDone());
    ASSERT_TRUE(answered.isDone());

    signal.resolve({});
    executor.runUntilIdle();
    EXPECT_TRUE(suspended.isDone());
}

Task<void> callRepeatedly(Ledger* ledger, int times)
{
    for (int call = 0; call < times; ++call) {
        co_await ledger->record();
    }
}

Task<std::vector<int>> callFromEverywhere(Ledger* ledger, std::vector<Task<void>> callers)
{
    for (const auto& caller : callers) {
        co_await caller;
    }
    const int entries = co_await ledger->entries();
    const int confirmations = co_await ledger->confirmations();
    const int offExecutorTouches = co_await ledger->offExecutorTouches();
    co_return std::vector{entries, confirmations, offExecutorTouches};
}

TEST(ActorTest, StateIsOnlyTouchedOnTheActorsExecutorUnderManyCallingThreads)
{
    constexpr int callers = 64;
    constexpr int callsEach = 20;
    BackgroundPool pool(8);
    Ledger ledger("com.pavik.tandrel.test-ledger");
    std::vector<Task<void>> started;
    for (int caller = 0; caller < callers; ++caller) {
        started.push_back(callRepeatedly(&ledger, callsEach));
        started.back().start(pool);
    }
    const auto counts = testing::blockingWait(callFromEverywhere(&ledger, started), pool);
    EXPECT_EQ(counts, (std::vector{callers * callsEach, callers * callsEach, 0}));
}

// Main thread only: a controller whose methods run on the main executor.
// An actor whose last reference lives in the frame of its own method.
class Lease final : public Actor {
public:
    Lease() : Actor("com.pavik.tandrel.test-lease") {}

    // Ends holding the last reference; the job it queues on the way out is still pending then.
    Task<void> holdUntilEnd([[maybe_unused]] std::shared_ptr<Lease> self, std::shared_ptr<testing::DestructionSignal> signal)
    {
        executor().post([signal = std::move(signal)] {});
        co_return;
    }
};

TEST(ActorTest, ItsOwnMethodCanHoldTheLastReferenceToIt)
{
    auto signal = std::make_shared<testing::DestructionSignal>();
    auto queuedJobGone = signal->destroyed.get_future();
    auto lease = std::make_shared<Lease>();
    lease->holdUntilEnd(lease, std::move(signal)).startDetached(BackgroundPool::shared());
    lease.reset();
    queuedJobGone.wait();
}

class MainThreadController final : public Actor {
public:
    MainThreadController(MainExecutor& main, Executor& background) : Actor(main), background_(background) {}

    Task<bool> refresh()
    {
        co_await backgroundWork();
        co_return isIsolated();
    }

private:
    Task<void> backgroundWork()
    {
        // A nested coroutine member runs on the controller too, until it hops explicitly.
        co_await background_.schedule();
        co_return;
    }

    Executor& background_;
};

TEST(ActorTest, MainThreadMethodsResumeOnTheMainExecutorAfterBackgroundWork)
{
    ManualExecutor main;
    MainThreadController controller(main, BackgroundPool::shared());
    auto refresh = controller.refresh();
    bool resumedOnMain = false;
    auto observe = [&]() -> Task<void> { resumedOnMain = co_await refresh; };
    auto observer = observe();
    testing::runToEnd(main, observer);
    EXPECT_TRUE(resumedOnMain);
}

}  // namespace
}  // namespace tandrel
