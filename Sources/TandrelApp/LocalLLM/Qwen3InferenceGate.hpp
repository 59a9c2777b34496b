#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "Concurrency/AsyncGate.hpp"
#include "Concurrency/Clock.hpp"
#include "Concurrency/Error.hpp"
#include "Concurrency/Task.hpp"

namespace tandrel {

// A gate wait that outlived its time-out; names the time-out and the waiter's place in the queue.
class Qwen3InferenceGateTimedOutError : public Error {
public:
    static constexpr const char* kDomain = "Qwen3InferenceGate";

    Qwen3InferenceGateTimedOutError(Clock::Duration waited, std::size_t queueDepth);

    Clock::Duration waited() const noexcept { return waited_; }
    // Counting from 1: the number of waiters ahead when the wait began, plus one.
    std::size_t queueDepth() const noexcept { return queueDepth_; }

private:
    Clock::Duration waited_;
    std::size_t queueDepth_;
};

// Lets one language-model generation at a time run on one model instance: callers are served
// first in, first out, and give up after their own time-out or when their task is cancelled. Each
// owner of a model instance has its own gate. Thread-safe: any task may acquire and release.
class Qwen3InferenceGate {
public:
    using TimedOutError = Qwen3InferenceGateTimedOutError;

    // `clock` times the waits; it must outlive the gate.
    explicit Qwen3InferenceGate(Clock& clock);

    // Returns once the caller holds the gate, at once when it is free. Throws CancellationError
    // when the calling task is cancelled before or while it waits (an already cancelled task
    // never touches the queue), TimedOutError when `timeout` elapses first.
    Task<void> acquire(Clock::Duration timeout);

    // Hands the gate to the oldest waiter, or frees it. Call once after each successful acquire,
    // on every path; without a holder it does nothing.
    void release();

    bool isProcessing() const { return gate_.isHeld(); }
    std::size_t waiterCount() const { return gate_.waiterCount(); }

private:
    AsyncGate gate_;
    mutable std::mutex mutex_;
    std::optional<AsyncGate::Permit> holder_;
};

// Renders a duration as the platform does: whole and fractional seconds ("90.0 seconds").
std::string durationDescription(Clock::Duration duration);

}  // namespace tandrel
