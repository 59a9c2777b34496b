#pragma once

#include <coroutine>
#include <stop_token>

namespace tandrel {

class Executor;

namespace detail {

class TaskState;

// How a suspended task comes back: its handle is posted to the task's executor, so that
// whatever thread completes the awaited work, the task continues where it belongs.
// Awaitables of this library receive one in await_suspend instead of a bare handle.
class Resumer {
public:
    Resumer(TaskState& task, std::coroutine_handle<> handle) : task_(&task), handle_(handle) {}

    // Posts the task's continuation to its executor. Call once per suspension.
    void resume() const;

    // The suspended task's cancellation token.
    std::stop_token stopToken() const;

    Executor& executor() const;
    void moveTo(Executor& executor) const;
    TaskState& task() const { return *task_; }

private:
    TaskState* task_;
    std::coroutine_handle<> handle_;
};

// What a Task's promise accepts after co_await: an awaiter whose await_suspend takes a Resumer.
template <class A>
concept ResumerAwaitable = requires(A& awaitable, const Resumer& resumer) {
    { awaitable.await_ready() };
    awaitable.await_suspend(resumer);
    awaitable.await_resume();
};

}  // namespace detail
}  // namespace tandrel
