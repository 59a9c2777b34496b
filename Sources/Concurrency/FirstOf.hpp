#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "Concurrency/Latch.hpp"
#include "Concurrency/Task.hpp"

namespace tandrel {

namespace detail {

// Starts a task as a child of the awaiting task without waiting for it.
struct StartChildAwaitable {
    std::shared_ptr<TaskState> child;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(const Resumer& resumer) const
    {
        child->start(resumer.executor(), &resumer.task(), true, true);
        return false;
    }
    void await_resume() const noexcept {}
};

template <class T>
StartChildAwaitable startChild(const Task<T>& task)
{
    return {TaskAccess::state(task)};
}

template <class T>
Task<void> signalWhenDone(Task<T> task, std::shared_ptr<Latch<std::size_t>> finished, std::size_t index)
{
    try {
        co_await task;
    } catch (...) {
        // The race reports the winner's error itself; the loser's is of no interest.
    }
    finished->resolve(index);
}

}  // namespace detail

// Runs two tasks as children of the awaiting task and takes the first to finish: the other is
// cancelled and awaited, then the winner's result is returned or its error rethrown.
template <class T>
Task<T> firstOf(Task<T> first, Task<T> second)
{
    auto finished = std::make_shared<Latch<std::size_t>>();
    auto watchFirst = detail::signalWhenDone(first, finished, 0);
    auto watchSecond = detail::signalWhenDone(second, finished, 1);
    co_await detail::startChild(watchFirst);
    co_await detail::startChild(watchSecond);
    const bool firstWon = co_await finished->wait() == 0;
    (firstWon ? second : first).cancel();
    co_await watchFirst;
    co_await watchSecond;
    if constexpr (std::is_void_v<T>) {
        co_await (firstWon ? first : second);
    } else {
        co_return co_await (firstWon ? first : second);
    }
}

}  // namespace tandrel
