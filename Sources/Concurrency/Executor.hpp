#pragma once

#include <functional>

#include "Concurrency/Resumer.hpp"

namespace tandrel {

namespace detail {
struct ScheduleAwaitable;
}

// Somewhere work runs: a serial queue, the background pool, the main thread.
// post() may be called from any thread; the work runs later, never inside post().
// Shutdown: an executor that is stopping refuses new work, and one destroyed with work still
// queued drops it; either way the work is destroyed unrun, on the thread that refused or
// dropped it. A task whose resumption is dropped so ends where it was suspended: its frame is
// destroyed there and then, and whoever awaits it receives ExecutorStoppedError. An executor
// must still outlive every task that may post to it later (a sleeping or waiting task).
class Executor {
public:
    virtual ~Executor() = default;

    virtual void post(std::function<void()> work) = 0;

    // True when the calling thread is running this executor's work right now.
    virtual bool isCurrent() const = 0;

    // Inside a task: `co_await executor.schedule()` moves the rest of the task onto this
    // executor; it resumes there after every later suspension too.
    detail::ScheduleAwaitable schedule();
};

namespace detail {

struct ScheduleAwaitable {
    Executor& target;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(const Resumer& resumer) const
    {
        resumer.moveTo(target);
        resumer.resume();
        return true;
    }
    void await_resume() const noexcept {}
};

}  // namespace detail

inline detail::ScheduleAwaitable Executor::schedule() { return {*this}; }

}  // namespace tandrel
