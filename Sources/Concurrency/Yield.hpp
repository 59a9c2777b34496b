#pragma once

#include "Concurrency/Resumer.hpp"

namespace tandrel {

namespace detail {
struct YieldAwaitable {
    bool await_ready() const noexcept { return false; }
    bool await_suspend(const Resumer& resumer) const
    {
        resumer.resume();
        return true;
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Inside a task: `co_await yield()` lets the work already queued on the task's executor run
// first, then continues.
inline detail::YieldAwaitable yield() { return {}; }

}  // namespace tandrel
