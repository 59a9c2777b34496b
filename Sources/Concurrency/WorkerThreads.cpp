#include "Concurrency/WorkerThreads.hpp"

#include <utility>

namespace tandrel::detail {

namespace {
thread_local const WorkerThreads* currentWorkers = nullptr;
}

WorkerThreads::WorkerThreads(std::size_t threadCount)
{
    threads_.reserve(threadCount);
    for (std::size_t index = 0; index < threadCount; ++index) {
        threads_.emplace_back([this] { run(); });
    }
}

WorkerThreads::~WorkerThreads()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    posted_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void WorkerThreads::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        queue_.push_back(std::move(work));
    }
    posted_.notify_one();
}

bool WorkerThreads::isCurrent() const { return currentWorkers == this; }

void WorkerThreads::run()
{
    currentWorkers = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        posted_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;
        }
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
    }
}

}  // namespace tandrel::detail
