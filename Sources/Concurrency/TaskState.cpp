#include "Concurrency/TaskState.hpp"

#include <stdexcept>
#include <utility>

#include "Concurrency/Executor.hpp"
#include "Concurrency/ExecutorStoppedError.hpp"

namespace tandrel::detail {

namespace {
thread_local TaskState* currentTask = nullptr;
}

TaskState::~TaskState()
{
    if (frame_) {
        frame_.destroy();
    }
}

TaskState* TaskState::current() { return currentTask; }

void TaskState::start(Executor& fallback, TaskState* parent, bool inheritLocals, bool linkCancellation)
{
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(started_, true)) {
            return;
        }
    }
    if (!isBound_) {
        executor_ = &fallback;
    }
    locals_ = inheritLocals && parent ? parent->locals_ : nullptr;
    for (auto& binding : pendingBindings_) {
        locals_ = std::make_shared<const TaskLocalBinding>(TaskLocalBinding{binding.key, std::move(binding.value), locals_});
    }
    pendingBindings_.clear();
    if (linkCancellation && parent) {
        parentCancellation_.emplace(parent->stopToken(), RequestStop{stopSource_});
    }
    keepAlive_ = shared_from_this();
    Resumer(*this, frame_).resume();
}

void TaskState::bindBeforeStart(const void* key, std::shared_ptr<const void> value)
{
    std::lock_guard lock(mutex_);
    if (started_) {
        throw std::logic_error("A task-local value can only be bound to a task that has not started.");
    }
    pendingBindings_.insert(pendingBindings_.begin(), PendingBinding{key, std::move(value)});
}

bool TaskState::addWaiter(const Resumer& waiter)
{
    std::lock_guard lock(mutex_);
    if (done_) {
        return false;
    }
    waiters_.push_back(waiter);
    return true;
}

bool TaskState::isDone() const
{
    std::lock_guard lock(mutex_);
    return done_;
}

void TaskState::rethrowIfFailed() const
{
    if (error_) {
        std::rethrow_exception(error_);
    }
}

void TaskState::finish() noexcept
{
    parentCancellation_.reset();
    std::vector<Resumer> waiters;
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        waiters.swap(waiters_);
    }
    for (const auto& waiter : waiters) {
        waiter.resume();
    }
    // Last: this may be the final reference to the state and its frame.
    auto self = std::move(keepAlive_);
}

void TaskState::endUnresumed() noexcept
{
    error_ = std::make_exception_ptr(ExecutorStoppedError());
    // The frame's locals may hold the last handles of other tasks; this state stays alive
    // through keepAlive_ until finish() lets go.
    if (auto frame = std::exchange(frame_, {})) {
        frame.destroy();
    }
    finish();
}

namespace {

// One posted resumption. Destroyed without having run, because its executor refused or
// dropped it, it ends the task instead of leaving it suspended, and leaked, for ever.
class PendingResumption {
public:
    PendingResumption(TaskState* task, std::coroutine_handle<> handle) : task_(task), handle_(handle) {}
    ~PendingResumption()
    {
        if (task_) {
            task_->endUnresumed();
        }
    }
    PendingResumption(const PendingResumption&) = delete;
    PendingResumption& operator=(const PendingResumption&) = delete;

    void run()
    {
        CurrentTaskScope scope(std::exchange(task_, nullptr));
        handle_.resume();
    }

private:
    TaskState* task_;
    std::coroutine_handle<> handle_;
};

}  // namespace

CurrentTaskScope::CurrentTaskScope(TaskState* task) : previous_(std::exchange(currentTask, task)) {}

CurrentTaskScope::~CurrentTaskScope() { currentTask = previous_; }

void Resumer::resume() const
{
    // Shared, since std::function copies what it holds: whichever copy is last decides.
    task_->executor().post([pending = std::make_shared<PendingResumption>(task_, handle_)] { pending->run(); });
}

std::stop_token Resumer::stopToken() const { return task_->stopToken(); }

Executor& Resumer::executor() const { return task_->executor(); }

void Resumer::moveTo(Executor& executor) const { task_->moveTo(executor); }

}  // namespace tandrel::detail
