#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/TaskRegistry.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// Sleeps for `duration`; when cancelled, notes it and waits for `wrapUp` before ending.
Task<void> operation(Clock* clock, Clock::Duration duration, Latch<std::monostate>* wrapUp, std::vector<std::string>* log, std::string name)
{
    try {
        co_await sleep(*clock, duration);
        log->push_back(name + " finished");
    } catch (const CancellationError&) {
        log->push_back(name + " cancelled");
    }
    if (wrapUp) {
        co_await wrapUp->wait();
        log->push_back(name + " wrapped up");
    }
}

Task<void> failingOperation()
{
    throw std::runtime_error("escaped");
    co_return;
}

class TaskRegistryTest : public ::testing::Test {
protected:
    // Calls into the registry on its executor, as its owner does.
    template <class Call>
    auto onMain(Call call)
    {
        std::invoke_result_t<Call> result{};
        main.post([&] { result = call(); });
        main.runUntilIdle();
        return result;
    }

    bool startOperation(Clock::Duration duration, const std::string& name, Latch<std::monostate>* wrapUp = nullptr)
    {
        return onMain([&] { return registry.start(operation(&clock, duration, wrapUp, &log, name)); });
    }

    Task<void> startDrain(Task<void> drain)
    {
        drain.start(main);
        main.runUntilIdle();
        return drain;
    }

    ManualExecutor main;
    ManualClock clock;
    TaskRegistry registry{main};
    std::vector<std::string> log;
};

TEST_F(TaskRegistryTest, ARunningTaskHoldsUpTheDrainAndLeavesWhenItEnds)
{
    EXPECT_TRUE(startOperation(1s, "refresh"));
    EXPECT_EQ(onMain([&] { return registry.taskCount(); }), 1u);
    auto drain = startDrain(registry.sealAdmissionAndDrain());
    EXPECT_FALSE(drain.isDone());

    clock.advance(1s);
    main.runUntilIdle();
    EXPECT_TRUE(drain.isDone());
    EXPECT_EQ(log, std::vector<std::string>{"refresh finished"});
    EXPECT_EQ(onMain([&] { return registry.taskCount(); }), 0u);
}

TEST_F(TaskRegistryTest, ASealedRegistryRefusesWorkAndNeverRunsIt)
{
    auto drain = startDrain(registry.sealAdmissionAndDrain());
    EXPECT_TRUE(drain.isDone());  // nothing registered: returns at once
    EXPECT_TRUE(onMain([&] { return registry.isAdmissionSealed(); }));
    EXPECT_FALSE(startOperation(0s, "late"));
    clock.advance(1h);
    main.runUntilIdle();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(onMain([&] { return registry.taskCount(); }), 0u);
}

TEST_F(TaskRegistryTest, CancellingTheDrainCancelsTheSnapshotButStillWaitsForIt)
{
    Latch<std::monostate> wrapUp;
    startOperation(1h, "import", &wrapUp);
    auto drain = startDrain(registry.sealAdmissionAndDrain());
    drain.cancel();
    main.runUntilIdle();
    EXPECT_EQ(log, std::vector<std::string>{"import cancelled"});
    EXPECT_FALSE(drain.isDone());

    wrapUp.resolve({});
    main.runUntilIdle();
    EXPECT_TRUE(drain.isDone());
}

TEST_F(TaskRegistryTest, CancelAndDrainCancelsTheWholeSnapshotBeforeAwaitingAny)
{
    Latch<std::monostate> firstWrapUp;
    startOperation(1h, "first", &firstWrapUp);
    startOperation(1h, "second");
    auto drain = startDrain(registry.cancelAndDrainSealedSnapshot());
    EXPECT_EQ(log, (std::vector<std::string>{"first cancelled", "second cancelled"}));
    EXPECT_FALSE(drain.isDone());

    firstWrapUp.resolve({});
    main.runUntilIdle();
    EXPECT_TRUE(drain.isDone());
    EXPECT_TRUE(onMain([&] { return registry.isAdmissionSealed(); }));
}

TEST_F(TaskRegistryTest, AdmissionReopensOnlyWhenNoTaskRemains)
{
    startOperation(1s, "sync");
    onMain([&] {
        registry.sealAdmission();
        return 0;
    });
    EXPECT_FALSE(onMain([&] { return registry.reopenAdmission(); }));
    clock.advance(1s);
    main.runUntilIdle();
    EXPECT_TRUE(onMain([&] { return registry.reopenAdmission(); }));
    EXPECT_TRUE(startOperation(1s, "after reopening"));
    clock.advance(1s);
    main.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"sync finished", "after reopening finished"}));
}

TEST_F(TaskRegistryTest, AnOperationThatThrowsStillLeavesTheRegistry)
{
    EXPECT_TRUE(onMain([&] { return registry.start(failingOperation()); }));
    EXPECT_EQ(onMain([&] { return registry.taskCount(); }), 0u);
    auto drain = startDrain(registry.sealAdmissionAndDrain());
    EXPECT_TRUE(drain.isDone());
}

}  // namespace
}  // namespace tandrel
