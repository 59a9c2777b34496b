#pragma once

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Concurrency/Continuation.hpp"

namespace tandrel {

// A value settled once: the first resolve() wins and later ones are ignored. Any number of
// tasks wait for it; those already waiting are resumed, after the lock is released, in the
// order in which they began to wait, each on its own executor. Thread-safe.
template <class T>
class Latch {
public:
    // Settles the latch; false when it was settled already (the value is then dropped).
    bool resolve(T value)
    {
        std::vector<Continuation<T>> waiters;
        {
            std::lock_guard lock(mutex_);
            if (value_) {
                return false;
            }
            value_.emplace(std::move(value));
            waiters.swap(waiters_);
        }
        for (auto& waiter : waiters) {
            std::move(waiter).resume(*value_);
        }
        return true;
    }

    // Inside a task: `co_await latch.wait()` yields a copy of the value, at once when settled.
    auto wait()
    {
        return withContinuation<T>([this](Continuation<T> continuation) {
            std::unique_lock lock(mutex_);
            if (!value_) {
                waiters_.push_back(std::move(continuation));
                return;
            }
            lock.unlock();
            std::move(continuation).resume(*value_);
        });
    }

    bool isResolved() const
    {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
    std::vector<Continuation<T>> waiters_;
};

}  // namespace tandrel
