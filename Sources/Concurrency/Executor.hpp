#pragma once

#include <functional>

#include "Concurrency/Resumer.hpp"

namespace tandrel {

namespace detail {
struct ScheduleAwaitable;
}

// Somewhere work runs: a serial queue, the background pool, the main thread.
// post() may be called from any thread; the work runs later, never inside post().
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
