#include "Concurrency/SystemClock.hpp"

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

Clock::MonotonicTime SystemClock::monotonicNow() const { return std::chrono::steady_clock::now(); }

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
            const auto deadline = first->first.first;
            changed_.wait_until(lock, stop, deadline,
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
