#include "Concurrency/TaskRegistry.hpp"

#include <exception>
#include <stop_token>

#include "Concurrency/SequenceChecker.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "Concurrency/FailureReporting.hpp"

namespace tandrel {

namespace {

struct CancelAll {
    std::vector<Task<void>> tasks;
    void operator()() const noexcept
    {
        for (const auto& task : tasks) {
            task.cancel();
        }
    }
};

}  // namespace

TaskRegistry::TaskRegistry(Executor& executor) : Actor(executor) {}

bool TaskRegistry::start(Task<void> operation)
{
    TANDREL_CHECK_ON_EXECUTOR(executor());
    if (isAdmissionSealed_) {
        return false;
    }
    const auto id = nextID_++;
    auto registered = runRegistered(entries_, id, std::move(operation));
    entries_->emplace(id, registered);
    registered.start(executor());
    return true;
}

Task<void> TaskRegistry::runRegistered(std::weak_ptr<Entries> entries, std::uint64_t id, Task<void> operation)
{
    try {
        co_await operation;
    } catch (...) {
        // Registered operations handle their own failures; one that escapes is reported here.
        reportConcurrencyFailure(ConcurrencyFailure::registeredOperationEscaped);
    }
    if (auto alive = entries.lock()) {
        alive->erase(id);
    }
}

std::vector<Task<void>> TaskRegistry::snapshot() const
{
    std::vector<Task<void>> tasks;
    tasks.reserve(entries_->size());
    for (const auto& entry : *entries_) {
        tasks.push_back(entry.second);
    }
    return tasks;
}

Task<void> TaskRegistry::sealAdmissionAndDrain()
{
    TANDREL_CHECK_ON_EXECUTOR(executor());
    isAdmissionSealed_ = true;
    for (auto tasks = snapshot(); !tasks.empty(); tasks = snapshot()) {
        const std::stop_callback cancelOnDrainCancel(currentStopToken(), CancelAll{tasks});
        for (const auto& task : tasks) {
            co_await task;
        }
    }
}

Task<void> TaskRegistry::cancelAndDrainSealedSnapshot()
{
    TANDREL_CHECK_ON_EXECUTOR(executor());
    isAdmissionSealed_ = true;
    const auto tasks = snapshot();
    CancelAll{tasks}();
    for (const auto& task : tasks) {
        co_await task;
    }
}

bool TaskRegistry::isAdmissionSealed() const
{
    TANDREL_CHECK_ON_EXECUTOR(executor());
    return isAdmissionSealed_;
}

void TaskRegistry::sealAdmission()
{
    TANDREL_CHECK_ON_EXECUTOR(executor());
    isAdmissionSealed_ = true;
}

bool TaskRegistry::reopenAdmission()
{
    TANDREL_CHECK_ON_EXECUTOR(executor());
    if (!entries_->empty()) {
        return false;
    }
    isAdmissionSealed_ = false;
    return true;
}

std::size_t TaskRegistry::taskCount() const
{
    TANDREL_CHECK_ON_EXECUTOR(executor());
    return entries_->size();
}

}  // namespace tandrel
