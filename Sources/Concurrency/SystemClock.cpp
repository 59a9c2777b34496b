#include "Concurrency/SystemClock.hpp"

#include <time.h>

#include <algorithm>

namespace tandrel {

SystemClock::SystemClock() : thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

SystemClock::~SystemClock()
{
    thread_.request_stop();
    thread_.join();
}

SystemClock& SystemClock::shared()
{
    static SystemClock clock;
    return clock;
}

Clock::WallTime SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

// The boot-time clock rather than the monotonic one: it keeps counting while the machine is
// suspended, so that a deadline (a quit's time limit) counts the time asleep too.
Clock::MonotonicTime SystemClock::monotonicNow() const
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return MonotonicTime(std::chrono::duration_cast<MonotonicTime::duration>(
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

Clock::TimerId SystemClock::scheduleAfter(Duration delay, std::function<void()> fire)
{
    TimerId timer;
    {
        std::lock_guard lock(mutex_);
        timer = nextTimer_++;
        const auto deadline = monotonicNow() + delay;
        timers_.emplace(std::pair{deadline, timer}, std::move(fire));
        deadlines_.emplace(timer, deadline);
    }
    changed_.notify_all();
    return timer;
}

void SystemClock::cancelTimer(TimerId timer)
{
    std::lock_guard lock(mutex_);
    const auto found = deadlines_.find(timer);
    if (found != deadlines_.end()) {
        timers_.erase(std::pair{found->second, timer});
        deadlines_.erase(found);
    }
}

void SystemClock::run(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (timers_.empty()) {
            changed_.wait(lock, stop, [this] { return !timers_.empty(); });
            continue;
        }
        const auto first = timers_.begin();
        if (first->first.first > monotonicNow()) {
            // The wait itself runs on the monotonic clock, which stops during a suspend: waiting in
            // slices of at most a second notices a deadline that passed while the machine slept.
            const auto deadline = first->first.first;
            const auto wait = std::min<Duration>(deadline - monotonicNow(), std::chrono::seconds(1));
            changed_.wait_for(lock, stop, wait,
                [this, deadline] { return timers_.empty() || timers_.begin()->first.first < deadline; });
            continue;
        }
        auto fire = std::move(first->second);
        deadlines_.erase(first->first.second);
        timers_.erase(first);
        lock.unlock();
        fire();
        lock.lock();
    }
}

}  // namespace tandrel
