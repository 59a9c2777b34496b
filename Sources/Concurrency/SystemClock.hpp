#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "Concurrency/Clock.hpp"

namespace tandrel {

// The real clocks; timers fire on one timer thread of the clock. Thread-safe.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;

    // The process's clock, for the application and for tests that need real time.
    static SystemClock& shared();

    WallTime wallNow() const override;
    MonotonicTime monotonicNow() const override;
    TimerId scheduleAfter(Duration delay, std::function<void()> fire) override;
    void cancelTimer(TimerId timer) override;

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::pair<MonotonicTime, TimerId>, std::function<void()>> timers_;
    std::map<TimerId, MonotonicTime> deadlines_;
    TimerId nextTimer_ = 1;
    std::jthread thread_;
};

}  // namespace tandrel
