#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "Concurrency/AsyncGateError.hpp"
#include "Concurrency/Clock.hpp"
#include "Concurrency/Continuation.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/Task.hpp"

namespace tandrel {

// A single-permit asynchronous gate: at most one holder at a time, waiters served strictly in
// arrival order, the permit handed straight to the oldest waiter on release, so the gate is
// never free while someone waits. A waiter leaves the queue when its time-out elapses or its
// task is cancelled. Closing fails every waiter and completes once the holder lets go; a
// closed gate never reopens. Thread-safe: any task on any executor may use it.
class AsyncGate {
public:
    // Proof of holding the gate; each grant has a fresh id.
    struct Permit {
        std::uint64_t id;
        friend bool operator==(const Permit&, const Permit&) = default;
    };

    enum class State { open, closing, closed };

    // `clock` times the waits' time-outs; it must outlive every acquisition.
    explicit AsyncGate(Clock& clock);
    // Refuses the waiters as beginShutdown() does. An acquisition under way stays safe: it
    // holds the gate's shared state, not the gate, and a permit it can no longer use is
    // given back there. A holder must not release through the destroyed gate.
    ~AsyncGate();
    AsyncGate(const AsyncGate&) = delete;
    AsyncGate& operator=(const AsyncGate&) = delete;

    // Inside a task: `co_await gate.acquire(timeout)` returns once the caller holds the gate,
    // at once when it is free. Throws CancellationError when the task is cancelled before it
    // holds the gate (a permit granted to a task cancelled meanwhile is given back),
    // AsyncGateError::timedOut when `timeout` elapses first, AsyncGateError::shutdown when
    // the gate is closing or closed. Never acquire while holding: the gate is not re-entrant.
    Task<Permit> acquire(std::optional<Clock::Duration> timeout = std::nullopt);

    // Gives the gate back, or to the oldest waiter. A permit that is not the current one (given
    // back already, or from before a hand-over) is ignored. Call once per permit, on every path.
    void release(Permit permit);

    // Starts closing: fails every waiter, in queue order, with AsyncGateError::shutdown, and
    // closes the gate once it is free. Only an open gate is affected.
    void beginShutdown();

    // Inside a task: `co_await gate.waitUntilClosed()` returns once the gate is closed (an open
    // gate keeps the caller waiting until a later shutdown completes).
    auto waitUntilClosed() { return core_->closed.wait(); }

    State state() const;
    bool isHeld() const;
    std::size_t waiterCount() const;

private:
    struct Granted {
        Permit permit;
    };
    struct Cancelled {};
    struct TimedOut {};
    struct ShutDown {};
    using Outcome = std::variant<Granted, Cancelled, TimedOut, ShutDown>;

    struct Waiter {
        std::uint64_t id;
        Continuation<Outcome> continuation;
    };

    struct Core {
        mutable std::mutex mutex;
        State state = State::open;
        std::optional<Permit> active;
        std::deque<Waiter> waiters;
        std::uint64_t nextPermit = 1;
        std::uint64_t nextWaiter = 1;
        Latch<std::monostate> closed;

        // Grants the next permit; call under the mutex.
        Permit grant();
        void release(Permit permit);
        void beginShutdown();
        // Takes the waiter `id` out of the queue and resumes it with `outcome`, unless it left already.
        void resolve(std::uint64_t id, Outcome outcome);
    };

    struct Registration;

    // The acquisition itself: a coroutine of the shared state rather than of the gate, since
    // it may still run once the gate is gone.
    static Task<Permit> acquireFrom(std::shared_ptr<Core> core, Clock& clock, std::optional<Clock::Duration> timeout);

    Clock& clock_;
    std::shared_ptr<Core> core_;
};

}  // namespace tandrel
