#include "Concurrency/ManualExecutor.hpp"

#include <utility>

namespace tandrel {

ManualExecutor::~ManualExecutor()
{
    // A task ended by a dropped resumption may resume a waiter here: drop rounds until empty.
    for (;;) {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                return;
            }
            dropped.swap(queue_);
        }
    }
}

void ManualExecutor::post(std::function<void()> work)
{
    // Notified under the lock: the pumping thread may return from runUntil() and destroy the
    // executor as soon as it sees the work, and its destructor takes the lock first.
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    posted_.notify_all();
}

bool ManualExecutor::isCurrent() const
{
    std::lock_guard lock(mutex_);
    return runningThread_ == std::this_thread::get_id();
}

bool ManualExecutor::runOne()
{
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return false;
        }
        work = std::move(queue_.front());
        queue_.pop_front();
    }
    runNow(work);
    return true;
}

bool ManualExecutor::isMainThread() const
{
    std::lock_guard lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    return runningThread_ == self || (runningThread_ == std::thread::id() && homeThread_ == self);
}

void ManualExecutor::runNow(const std::function<void()>& work)
{
    std::thread::id previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(runningThread_, std::this_thread::get_id());
    }
    // Work that throws leaves the executor as it found it, not "running" on a thread forever.
    struct RestoreRunningThread {
        ManualExecutor& executor;
        std::thread::id previous;
        ~RestoreRunningThread()
        {
            std::lock_guard lock(executor.mutex_);
            executor.runningThread_ = previous;
        }
    } restore{*this, previous};
    work();
}

std::size_t ManualExecutor::runUntilIdle()
{
    std::size_t count = 0;
    while (runOne()) {
        ++count;
    }
    return count;
}

void ManualExecutor::runUntil(const std::function<bool()>& done)
{
    for (;;) {
        runUntilIdle();
        if (done()) {
            return;
        }
        std::unique_lock lock(mutex_);
        posted_.wait(lock, [this] { return !queue_.empty(); });
    }
}

std::size_t ManualExecutor::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace tandrel
