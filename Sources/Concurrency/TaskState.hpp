#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "Concurrency/Resumer.hpp"

namespace tandrel::detail {

// One task-local binding; bindings form an immutable chain from the innermost outwards,
// shared by a task and the children that inherit it.
struct TaskLocalBinding {
    const void* key;
    std::shared_ptr<const void> value;
    std::shared_ptr<const TaskLocalBinding> outer;
};
using TaskLocals = std::shared_ptr<const TaskLocalBinding>;

// The shared state of one task: its coroutine frame, executor, cancellation, task-locals,
// completion and waiters. Handles share it; a running task keeps it alive until it ends.
// The frame is destroyed with the state, whether the body ran to its end or never started.
class TaskState : public std::enable_shared_from_this<TaskState> {
public:
    explicit TaskState(Executor* boundExecutor) : executor_(boundExecutor), isBound_(boundExecutor != nullptr) {}
    virtual ~TaskState();
    TaskState(const TaskState&) = delete;
    TaskState& operator=(const TaskState&) = delete;

    // The task whose body is running on this thread, or nullptr.
    static TaskState* current();

    void setFrame(std::coroutine_handle<> frame) { frame_ = frame; }

    // Starts the body on its bound executor, else on `fallback`, unless it started already.
    // `parent` is the task that starts it (nullptr outside any task); `inheritLocals` gives
    // it the parent's task-locals, `linkCancellation` cancels it when the parent is cancelled.
    void start(Executor& fallback, TaskState* parent, bool inheritLocals, bool linkCancellation);

    // Binds a task-local value for this task before it starts; outer bindings come later.
    void bindBeforeStart(const void* key, std::shared_ptr<const void> value);

    // Registers `waiter` to be resumed when the task ends; false, registering nothing, when
    // it has ended already.
    bool addWaiter(const Resumer& waiter);

    bool isDone() const;
    void cancel() noexcept { stopSource_.request_stop(); }
    std::stop_token stopToken() const { return stopSource_.get_token(); }
    Executor& executor() const { return *executor_; }
    void moveTo(Executor& executor) { executor_ = &executor; }
    const TaskLocals& locals() const { return locals_; }

    void setError(std::exception_ptr error) { error_ = std::move(error); }
    void rethrowIfFailed() const;

    // The body's last step: resumes the waiters and lets go of the task's own reference,
    // which may destroy this state and the frame.
    void finish() noexcept;

    // The executor dropped the task's resumption, so the body can never go on: destroys the
    // suspended frame on this thread and finishes with ExecutorStoppedError.
    void endUnresumed() noexcept;

private:
    struct RequestStop {
        std::stop_source target;
        void operator()() noexcept { target.request_stop(); }
    };
    struct PendingBinding {
        const void* key;
        std::shared_ptr<const void> value;
    };

    std::coroutine_handle<> frame_;
    Executor* executor_;
    const bool isBound_;
    std::stop_source stopSource_;
    std::optional<std::stop_callback<RequestStop>> parentCancellation_;
    std::vector<PendingBinding> pendingBindings_;
    TaskLocals locals_;
    std::exception_ptr error_;
    std::shared_ptr<TaskState> keepAlive_;

    mutable std::mutex mutex_;
    bool started_ = false;
    bool done_ = false;
    std::vector<Resumer> waiters_;
};

// Marks the task whose body runs on this thread for the length of one resumption.
class CurrentTaskScope {
public:
    explicit CurrentTaskScope(TaskState* task);
    ~CurrentTaskScope();
    CurrentTaskScope(const CurrentTaskScope&) = delete;
    CurrentTaskScope& operator=(const CurrentTaskScope&) = delete;

private:
    TaskState* previous_;
};

// A task's state with room for its result.
template <class T>
class TaskStateOf final : public TaskState {
public:
    using TaskState::TaskState;
    std::optional<T> value;
};

template <>
class TaskStateOf<void> final : public TaskState {
public:
    using TaskState::TaskState;
};

}  // namespace tandrel::detail
