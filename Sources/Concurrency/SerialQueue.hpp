#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/FailureReporting.hpp"
#include "Concurrency/SequenceChecker.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Concurrency/WorkerThreads.hpp"

namespace tandrel {

// A labelled serial queue: one thread of its own runs its work, one job at a time, in the
// order posted. Thread-safe. Destroying the queue runs the work already queued, then stops;
// destroyed from its own work (the last reference let go there), it drops the work queued
// behind that job instead, since it cannot wait for itself.
class SerialQueue final : public Executor {
public:
    // `clock` times asyncAfter(); reverse-DNS labels, e.g. "com.pavik.tandrel.audio-ducking".
    explicit SerialQueue(std::string label, Clock& clock = SystemClock::shared());

    const std::string& label() const noexcept { return label_; }

    void post(std::function<void()> work) override { async(std::move(work)); }
    bool isCurrent() const override { return workers_->isCurrent(); }

    void async(std::function<void()> work) { workers_->post(std::move(work)); }

    // Runs `work` on the queue after `delay`. Work due after the queue is gone is dropped.
    void asyncAfter(Clock::Duration delay, std::function<void()> work);

    // Runs `work` on the queue, blocks until it is done and returns its result or rethrows
    // its exception. Called on the queue itself it runs in place instead of waiting for
    // itself, which a checked build reports (ConcurrencyFailure::serialQueueSyncOnItsOwnQueue):
    // code on the queue calls the ...Locked form instead. Never call it from work that the
    // queue's own work is waiting for.
    template <class Work>
    std::invoke_result_t<Work&> sync(Work&& work);

private:
    std::string label_;
    Clock& clock_;
    std::shared_ptr<detail::WorkerThreads> workers_;
};

template <class Work>
std::invoke_result_t<Work&> SerialQueue::sync(Work&& work)
{
    using Result = std::invoke_result_t<Work&>;
    if (isCurrent()) {
#if TANDREL_THREADING_CHECKS
        reportConcurrencyFailure(ConcurrencyFailure::serialQueueSyncOnItsOwnQueue);
#endif
        return work();
    }
    std::packaged_task<Result()> job([&work]() -> Result { return work(); });
    auto result = job.get_future();
    async([&job] { job(); });
    return result.get();
}

}  // namespace tandrel
