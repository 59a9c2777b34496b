#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "Concurrency/MainExecutor.hpp"

namespace tandrel {

// An executor that runs only when its owner pumps it, on the pumping thread: the main
// executor of tests, so that they decide exactly when queued work runs.
// post() is thread-safe; pump from one thread at a time. Destroyed with work still queued,
// it drops that work, and the work that dropping posts here, unrun (see Executor).
// The thread that creates it stands for the main thread (isMainThread()) while no other thread
// pumps it: a test body calls main-thread-only code directly, as the application's GUI thread does.
class ManualExecutor final : public MainExecutor {
public:
    ManualExecutor() = default;
    ~ManualExecutor() override;
    ManualExecutor(const ManualExecutor&) = delete;
    ManualExecutor& operator=(const ManualExecutor&) = delete;

    void post(std::function<void()> work) override;
    bool isCurrent() const override;
    bool isMainThread() const override;

    // Runs the oldest queued job; false when the queue was empty.
    bool runOne();

    // Runs `work` at once on the calling thread as a job of this executor, ahead of the queue:
    // what the main thread's code calls directly in the application.
    void runNow(const std::function<void()>& work);

    // Runs queued work, including work queued meanwhile, until the queue is empty.
    // Returns how many jobs ran.
    std::size_t runUntilIdle();

    // Runs work as it arrives, waiting for posts from other threads while the queue is
    // empty, until `done` answers true. `done` must become true through work run here.
    void runUntil(const std::function<bool()>& done);

    std::size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
    std::thread::id runningThread_;
    const std::thread::id homeThread_ = std::this_thread::get_id();
};

}  // namespace tandrel
