#include <gtest/gtest.h>

#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Task.hpp"

namespace tandrel {
namespace {

Task<int> answer() { co_return 42; }

Task<int> doubled()
{
    const int value = co_await answer();
    co_return value * 2;
}

TEST(TaskSmoke, AwaitsAChild)
{
    ManualExecutor main;
    auto task = doubled();
    int result = 0;
    auto observer = [&]() -> Task<void> { result = co_await task; }();
    observer.start(main);
    main.runUntilIdle();
    EXPECT_EQ(result, 84);
}

}  // namespace
}  // namespace tandrel
