#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Concurrency/AbandonedContinuationError.hpp"
#include "Concurrency/Continuation.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Task.hpp"
#include "Support/TaskTestSupport.hpp"

namespace tandrel {
namespace {

struct Outcome {
    std::string value;
    std::string error;
    bool resumedOnMain = false;
};

// Hands its continuation to `park` and records how the task came back.
Task<void> suspendOn(std::optional<Continuation<std::string>>* park, ManualExecutor* main, Outcome* outcome)
{
    try {
        outcome->value = co_await withContinuation<std::string>([park](Continuation<std::string> continuation) { park->emplace(std::move(continuation)); });
    } catch (const std::exception& error) {
        outcome->error = error.what();
    }
    outcome->resumedOnMain = main->isCurrent();
}

TEST(ContinuationTest, ResumedFromAnotherThreadTheTaskContinuesOnItsOwnExecutor)
{
    ManualExecutor main;
    std::optional<Continuation<std::string>> parked;
    Outcome outcome;
    auto task = suspendOn(&parked, &main, &outcome);
    task.start(main);
    main.runUntilIdle();
    ASSERT_TRUE(parked.has_value());

    std::thread([&] { std::move(*parked).resume("from the callback"); }).join();
    main.runUntilIdle();
    EXPECT_EQ(outcome.value, "from the callback");
    EXPECT_TRUE(outcome.resumedOnMain);
}

TEST(ContinuationTest, ResumesExactlyOnceWhetherResumedThrowingOrDropped)
{
    struct Case {
        bool drop;
        std::string expectedError;
    };
    for (const auto& testCase : {Case{false, "callback failed"}, Case{true, AbandonedContinuationError().what()}}) {
        ManualExecutor main;
        std::optional<Continuation<std::string>> parked;
        Outcome outcome;
        auto task = suspendOn(&parked, &main, &outcome);
        task.start(main);
        main.runUntilIdle();
        if (testCase.drop) {
            parked.reset();
        } else {
            std::move(*parked).resumeThrowing(std::make_exception_ptr(std::runtime_error("callback failed")));
            parked.reset();  // a consumed continuation resumes nothing more
        }
        EXPECT_EQ(main.runUntilIdle(), 1u);
        EXPECT_EQ(outcome.error, testCase.expectedError);
        EXPECT_TRUE(task.isDone());
    }
}

Task<void> waitAndRecord(Latch<int>* latch, std::vector<std::pair<std::string, int>>* order, std::string name)
{
    const int value = co_await latch->wait();
    order->emplace_back(std::move(name), value);
}

TEST(LatchTest, FirstResolutionWinsAndWaitersResumeInArrivalOrder)
{
    ManualExecutor main;
    Latch<int> latch;
    std::vector<std::pair<std::string, int>> order;
    std::vector<Task<void>> waiters;
    for (const char* name : {"first", "second", "third"}) {
        waiters.push_back(waitAndRecord(&latch, &order, name));
        waiters.back().start(main);
        main.runUntilIdle();
    }
    EXPECT_FALSE(latch.isResolved());

    EXPECT_TRUE(latch.resolve(7));
    EXPECT_FALSE(latch.resolve(8));
    main.runUntilIdle();
    auto late = waitAndRecord(&latch, &order, "late");
    late.start(main);
    main.runUntilIdle();

    EXPECT_EQ(order, (std::vector<std::pair<std::string, int>>{{"first", 7}, {"second", 7}, {"third", 7}, {"late", 7}}));
}

}  // namespace
}  // namespace tandrel
