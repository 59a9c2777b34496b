#include "Concurrency/ManualClock.hpp"

#include <algorithm>

namespace tandrel {

ManualClock::ManualClock(WallTime wallStart) : wallStart_(wallStart) {}

Clock::WallTime ManualClock::wallNow() const
{
    std::lock_guard lock(mutex_);
    return wallStart_ + std::chrono::duration_cast<WallTime::duration>(now_.time_since_epoch());
}

Clock::MonotonicTime ManualClock::monotonicNow() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

Clock::TimerId ManualClock::scheduleAfter(Duration delay, std::function<void()> fire)
{
    std::unique_lock lock(mutex_);
    const TimerId timer = nextTimer_++;
    if (delay <= Duration::zero()) {
        lock.unlock();
        fire();
        return timer;
    }
    timers_.emplace(std::pair{now_ + delay, timer}, std::move(fire));
    return timer;
}

void ManualClock::cancelTimer(TimerId timer)
{
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [timer](const auto& entry) { return entry.first.second == timer; });
}

void ManualClock::advance(Duration delay)
{
    std::unique_lock lock(mutex_);
    const auto target = now_ + delay;
    while (!timers_.empty() && timers_.begin()->first.first <= target) {
        const auto first = timers_.begin();
        now_ = std::max(now_, first->first.first);
        auto fire = std::move(first->second);
        timers_.erase(first);
        lock.unlock();
        fire();
        lock.lock();
    }
    now_ = target;
}

std::size_t ManualClock::pendingTimerCount() const
{
    std::lock_guard lock(mutex_);
    return timers_.size();
}

}  // namespace tandrel
