#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "Concurrency/Executor.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Task.hpp"

namespace tandrel::testing {

// Starts `task` on `executor` and blocks the calling thread until it ends; returns its
// result or rethrows its error. For executors with threads of their own.
template <class T>
T blockingWait(Task<T> task, Executor& executor)
{
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    auto observer = [&]() -> Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                value.emplace(true);
            } else {
                value.emplace(co_await task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_all();
    }();
    observer.startDetached(executor);
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

// Runs `body` as a task on the manual executor and pumps it (waiting for posts from other
// threads) until the task ends.
inline void runOnManual(ManualExecutor& executor, Task<void> body)
{
    body.startDetached(executor);
    executor.runUntil([&] { return body.isDone(); });
}

}  // namespace tandrel::testing
