#pragma once

#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/Resumer.hpp"
#include "Concurrency/TaskState.hpp"

namespace tandrel {

template <class T = void>
class Task;

namespace detail {

template <class T>
class TaskPromise;

struct TaskAccess {
    template <class T>
    static const std::shared_ptr<TaskStateOf<T>>& state(const Task<T>& task) { return task.state_; }
};

// co_await on a task: starts it as a child of the awaiting task when nobody started it yet,
// then waits for its end. Any number of tasks may await one task.
template <class T>
struct TaskAwaiter {
    std::shared_ptr<TaskStateOf<T>> state;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(const Resumer& resumer) const
    {
        state->start(resumer.executor(), &resumer.task(), true, true);
        return state->addWaiter(resumer);
    }
    T await_resume() const
    {
        state->rethrowIfFailed();
        if constexpr (!std::is_void_v<T>) {
            return *state->value;
        }
    }
};

// Hands an awaitable of this library the Resumer of the awaiting task.
template <class A>
struct BoundAwaiter {
    A inner;
    TaskState* task;

    bool await_ready() { return inner.await_ready(); }
    auto await_suspend(std::coroutine_handle<> handle) { return inner.await_suspend(Resumer(*task, handle)); }
    decltype(auto) await_resume() { return inner.await_resume(); }
};

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {};

template <class T>
class TaskPromiseBase {
public:
    TaskPromiseBase() = default;

    // A coroutine member of an Actor (its first parameter is the object) runs on the actor.
    // Checked in the body: g++ 12 ignores a constrained promise constructor for coroutines.
    template <class Self, class... Args>
    explicit TaskPromiseBase(Self& self, Args&...)
    {
        if constexpr (std::is_base_of_v<Actor, std::remove_cv_t<Self>>) {
            boundExecutor_ = &self.executor();
        }
    }

    Task<T> get_return_object();
    std::suspend_always initial_suspend() const noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<TaskPromise<T>> handle) const noexcept { handle.promise().state_->finish(); }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() const noexcept { return {}; }

    void unhandled_exception() noexcept { state_->setError(std::current_exception()); }

    template <class A>
    auto await_transform(A&& awaitable)
    {
        using Awaitable = std::remove_cvref_t<A>;
        if constexpr (IsTask<Awaitable>::value) {
            using Awaiter = TaskAwaiter<typename Awaitable::ValueType>;
            return BoundAwaiter<Awaiter>{Awaiter{TaskAccess::state(awaitable)}, state_};
        } else {
            static_assert(ResumerAwaitable<std::remove_reference_t<A>>,
                "Inside a Task, await tasks and this library's awaitables only, so that the task resumes on its own executor.");
            return BoundAwaiter<A>{std::forward<A>(awaitable), state_};
        }
    }

protected:
    Executor* boundExecutor_ = nullptr;
    TaskStateOf<T>* state_ = nullptr;
};

template <class T>
class TaskPromise final : public TaskPromiseBase<T> {
public:
    using TaskPromiseBase<T>::TaskPromiseBase;

    template <class U = T>
        requires std::convertible_to<U&&, T>
    void return_value(U&& value)
    {
        this->state_->value.emplace(std::forward<U>(value));
    }

private:
    friend class TaskPromiseBase<T>;
};

template <>
class TaskPromise<void> final : public TaskPromiseBase<void> {
public:
    using TaskPromiseBase<void>::TaskPromiseBase;
    void return_void() const noexcept {}

private:
    friend class TaskPromiseBase<void>;
};

}  // namespace detail

// A C++20 coroutine that runs on an executor and resumes there after every suspension.
// It starts lazily: when first awaited (then it runs as a child of the awaiting task, on that
// task's executor unless it belongs to an actor, sharing its task-locals and cancelled with
// it) or when start() or startDetached() launches it. A Task is a shared handle: copies
// refer to the same task, and any number of tasks may await it. Dropping every handle of a
// task that never started destroys it unrun; a started task runs to its end regardless.
// co_await yields a copy of the result, or rethrows the body's exception.
template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using ValueType = T;

    // Starts an unstructured task on `executor` (an actor's own task ignores it and runs on
    // the actor). It inherits the task-locals of the task that starts it, not its cancellation.
    void start(Executor& executor) const { state_->start(executor, detail::TaskState::current(), true, false); }

    // Starts a task that inherits nothing from the task that starts it.
    void startDetached(Executor& executor) const { state_->start(executor, nullptr, false, false); }

    // Asks the task to stop; it notices at its next cancellation check, sleep or gate wait.
    void cancel() const noexcept { state_->cancel(); }
    bool isCancelled() const noexcept { return state_->stopToken().stop_requested(); }
    bool isDone() const { return state_->isDone(); }

    friend bool operator==(const Task& left, const Task& right) noexcept { return left.state_ == right.state_; }

private:
    friend class detail::TaskPromiseBase<T>;
    friend struct detail::TaskAccess;

    explicit Task(std::shared_ptr<detail::TaskStateOf<T>> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::TaskStateOf<T>> state_;
};

template <class T>
Task<T> detail::TaskPromiseBase<T>::get_return_object()
{
    auto state = std::make_shared<TaskStateOf<T>>(boundExecutor_);
    state->setFrame(std::coroutine_handle<TaskPromise<T>>::from_promise(static_cast<TaskPromise<T>&>(*this)));
    state_ = state.get();
    return Task<T>(std::move(state));
}

}  // namespace tandrel
