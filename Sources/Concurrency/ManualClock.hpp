#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <utility>

#include "Concurrency/Clock.hpp"

namespace tandrel {

// A clock that stands still until advance() moves it; due timers fire inside advance(), on the
// advancing thread, in deadline order. For tests. Thread-safe.
class ManualClock final : public Clock {
public:
    explicit ManualClock(WallTime wallStart = WallTime{});

    WallTime wallNow() const override;
    MonotonicTime monotonicNow() const override;
    TimerId scheduleAfter(Duration delay, std::function<void()> fire) override;
    void cancelTimer(TimerId timer) override;

    // Moves both clocks forward by `delay`, firing every timer that falls due on the way,
    // including timers that firing timers schedule within the interval.
    void advance(Duration delay);

    std::size_t pendingTimerCount() const;

private:
    mutable std::mutex mutex_;
    WallTime wallStart_;
    MonotonicTime now_{};
    std::map<std::pair<MonotonicTime, TimerId>, std::function<void()>> timers_;
    TimerId nextTimer_ = 1;
};

}  // namespace tandrel
