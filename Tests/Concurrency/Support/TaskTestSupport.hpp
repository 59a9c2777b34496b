#pragma once

#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Concurrency/Executor.hpp"
#include "Concurrency/ExecutorStoppedError.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Task.hpp"

namespace tandrel::testing {

namespace detail {

template <class T>
struct BlockingResult {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

template <class T>
Task<void> deliverTo(Task<T> task, BlockingResult<T>* result)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            result->value.emplace(true);
        } else {
            result->value.emplace(co_await task);
        }
    } catch (...) {
        result->error = std::current_exception();
    }
    std::lock_guard lock(result->mutex);
    result->done = true;
    result->ended.notify_all();
}

}  // namespace detail

// The end of one task started on a test's executor: its value (true for a task without one) or
// its error.
template <class T>
struct Outcome {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;

    // The error's message; empty without an error or for one that is no std::exception.
    std::string errorText() const
    {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const std::exception& failure) {
            return failure.what();
        } catch (...) {
        }
        return "";
    }
    template <class E>
    bool failedWith() const
    {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const E&) {
            return true;
        } catch (...) {
        }
        return false;
    }
    // The error as `E`; throws the error itself when it is something else.
    template <class E>
    E errorAs() const
    {
        try {
            std::rethrow_exception(error);
        } catch (const E& caught) {
            return caught;
        }
    }
};

// Runs `task` and records how it ended in `outcome` (a pointer or a shared pointer).
template <class T, class OutcomePointer>
Task<void> captureInto(Task<T> task, OutcomePointer outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value.emplace(true);
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Signals when whatever holds it (a job, a task's frame) is destroyed, run or not.
struct DestructionSignal {
    std::promise<void> destroyed;
    ~DestructionSignal() { destroyed.set_value(); }
};

// Starts `task` on `executor` and blocks the calling thread until it ends; returns its
// result or rethrows its error. For executors with threads of their own.
template <class T>
T blockingWait(Task<T> task, Executor& executor)
{
    detail::BlockingResult<T> result;
    detail::deliverTo(std::move(task), &result).startDetached(executor);
    std::unique_lock lock(result.mutex);
    result.ended.wait(lock, [&] { return result.done; });
    if (result.error) {
        std::rethrow_exception(result.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result.value);
    }
}

// Starts `task` on the manual executor and pumps it, waiting for posts from other threads
// while nothing is queued, until the task has ended.
template <class T>
void runToEnd(ManualExecutor& executor, const Task<T>& task)
{
    task.startDetached(executor);
    executor.runUntil([&] { return task.isDone(); });
}

// Moves to `target` and ends there, holding `lifetime` in its frame: whether the frame was freed
// shows in the lifetime's use count.
inline Task<int> moveTo(Executor& target, std::shared_ptr<int> /*lifetime*/)
{
    co_await target.schedule();
    co_return 1;
}

// Awaits `task` and records whether its executor stopped under it.
inline Task<void> recordStop(Task<int> task, bool* stopped)
{
    try {
        co_await task;
    } catch (const ExecutorStoppedError&) {
        *stopped = true;
    }
}

}  // namespace tandrel::testing
