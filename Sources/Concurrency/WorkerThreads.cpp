#include "Concurrency/WorkerThreads.hpp"

#include <utility>

namespace tandrel::detail {

namespace {
thread_local const void* currentWorkers = nullptr;
}

WorkerThreads::WorkerThreads(std::size_t threadCount)
{
    threads_.reserve(threadCount);
    for (std::size_t index = 0; index < threadCount; ++index) {
        threads_.emplace_back([shared = shared_] { run(shared); });
    }
}

WorkerThreads::~WorkerThreads()
{
    const bool destroyedByOwnJob = isCurrent();
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        if (destroyedByOwnJob) {
            dropped.swap(shared_->queue);
        }
    }
    shared_->posted.notify_all();
    for (auto& thread : threads_) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
    // Destroyed outside the lock: a dropped job's captures may post elsewhere.
    dropped.clear();
}

void WorkerThreads::post(std::function<void()> work)
{
    // The job may drop the last reference to this object before post() returns.
    const auto shared = shared_;
    {
        std::lock_guard lock(shared->mutex);
        if (shared->stopping) {
            return;
        }
        shared->queue.push_back(std::move(work));
    }
    shared->posted.notify_one();
}

bool WorkerThreads::isCurrent() const { return currentWorkers == shared_.get(); }

void WorkerThreads::run(const std::shared_ptr<Shared>& shared)
{
    currentWorkers = shared.get();
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->posted.wait(lock, [&shared] { return shared->stopping || !shared->queue.empty(); });
        if (shared->queue.empty()) {
            return;
        }
        auto work = std::move(shared->queue.front());
        shared->queue.pop_front();
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
    }
}

}  // namespace tandrel::detail
