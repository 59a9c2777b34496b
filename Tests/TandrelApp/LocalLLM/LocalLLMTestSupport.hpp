#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Task.hpp"

namespace tandrel::testing {

// A task started on the background pool whose end a test waits for, with a limit.
template <class T>
class Started {
public:
    explicit Started(Task<T> task) : state_(std::make_shared<State>()), task_(std::move(task)) {
        run(task_, state_).startDetached(BackgroundPool::shared());
    }

    // True when the task ended within `limit`.
    bool waitFor(std::chrono::milliseconds limit) {
        std::unique_lock lock(state_->mutex);
        return state_->ended.wait_for(lock, limit, [&] { return state_->done; });
    }
    bool isDone() {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }
    void cancel() { task_.cancel(); }
    T value() {
        waitFor(std::chrono::minutes(2));
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        return *state_->value;
    }
    std::exception_ptr error() {
        waitFor(std::chrono::minutes(2));
        return state_->error;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::exception_ptr error;
        std::optional<T> value;
    };
    static Task<void> run(Task<T> task, std::shared_ptr<State> state) {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(state->mutex);
        state->value = std::move(value);
        state->error = error;
        state->done = true;
        state->ended.notify_all();
    }

    std::shared_ptr<State> state_;
    Task<T> task_;
};

// The error of a failed task, or "no error".
template <class E>
std::optional<E> errorOf(const std::exception_ptr& error) {
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const E& typed) {
        return typed;
    } catch (...) {
        return std::nullopt;
    }
}

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tandrel::testing
