#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tandrel {

// Where time comes from: wall time for timestamps, monotonic time for intervals (it also counts
// the time the machine was suspended), and timers
// for sleeping. The application uses SystemClock; tests use ManualClock and move time by hand.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using MonotonicTime = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    virtual WallTime wallNow() const = 0;
    virtual MonotonicTime monotonicNow() const = 0;

    // Calls `fire` once when `delay` has elapsed, on a thread of the clock's choosing (for a
    // delay of zero or less possibly at once, on the calling thread). Keep `fire` short: post
    // onward instead of working in it.
    virtual TimerId scheduleAfter(Duration delay, std::function<void()> fire) = 0;

    // Forgets a timer that has not fired; one that fired or is firing is left alone.
    virtual void cancelTimer(TimerId timer) = 0;
};

}  // namespace tandrel
