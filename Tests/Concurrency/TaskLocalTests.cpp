#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/Task.hpp"
#include "Concurrency/TaskLocal.hpp"
#include "Support/TaskTestSupport.hpp"

namespace tandrel {
namespace {

const TaskLocal<std::string> authorizationScope;

Task<std::optional<std::string>> readScope() { co_return authorizationScope.get(); }

Task<std::optional<std::string>> readScopeOn(SerialQueue* queue)
{
    co_await queue->schedule();
    // Read by plain code the task calls, on the other executor's thread.
    co_return authorizationScope.get();
}

struct Seen {
    std::optional<std::string> inBoundOperation;
    std::optional<std::string> inChildOnOtherExecutor;
    std::optional<std::string> inNestedBinding;
    std::optional<std::string> afterNestedBinding;
    std::optional<std::string> inUnstructuredChild;
    std::optional<std::string> inDetachedTask;
};

Task<void> boundOperation(SerialQueue* queue, ManualExecutor* main, Seen* seen)
{
    seen->inBoundOperation = authorizationScope.get();
    seen->inChildOnOtherExecutor = co_await readScopeOn(queue);
    seen->inNestedBinding = co_await authorizationScope.withValue("inner", readScope());
    seen->afterNestedBinding = authorizationScope.get();

    auto unstructured = readScope();
    unstructured.start(*main);
    seen->inUnstructuredChild = co_await unstructured;
    auto detached = readScope();
    detached.startDetached(*main);
    seen->inDetachedTask = co_await detached;
}

TEST(TaskLocalTest, ABindingReachesChildTasksOnOtherExecutorsAndNothingElse)
{
    ManualExecutor main;
    SerialQueue queue("com.pavik.tandrel.test-task-local");
    Seen seen;
    auto parent = authorizationScope.withValue("meeting-notes", boundOperation(&queue, &main, &seen));
    testing::runToEnd(main, parent);

    EXPECT_EQ(seen.inBoundOperation, "meeting-notes");
    EXPECT_EQ(seen.inChildOnOtherExecutor, "meeting-notes");
    EXPECT_EQ(seen.inNestedBinding, "inner");
    EXPECT_EQ(seen.afterNestedBinding, "meeting-notes");
    EXPECT_EQ(seen.inUnstructuredChild, "meeting-notes");
    EXPECT_EQ(seen.inDetachedTask, std::nullopt);
    EXPECT_EQ(testing::blockingWait(readScope(), queue), std::nullopt);
    EXPECT_EQ(authorizationScope.get(), std::nullopt);
}

TEST(TaskLocalTest, BindingAStartedTaskIsRefused)
{
    ManualExecutor main;
    auto started = readScope();
    started.start(main);
    EXPECT_THROW((void)authorizationScope.withValue("late", started), std::logic_error);
    main.runUntilIdle();
}

}  // namespace
}  // namespace tandrel
