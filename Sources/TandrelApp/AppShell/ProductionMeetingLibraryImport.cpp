#include "TandrelApp/AppShell/ProductionMeetingLibraryImport.hpp"

#include <map>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "Concurrency/Yield.hpp"
#include "TandrelApp/AppShell/ProductionMeetingLibraryImportError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::filesystem::path comparable(const std::filesystem::path& folder)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
    return (error ? folder.lexically_normal() : resolved).lexically_normal();
}

}  // namespace

std::optional<ProductionMeetingLibraryImportFolders> ProductionMeetingLibraryImportFolders::resolve(
    const std::filesystem::path& productionSupportDirectory, const std::filesystem::path& destinationDatabaseFile)
{
    ProductionMeetingLibraryImportFolders folders{comparable(productionSupportDirectory),
                                                  comparable(destinationDatabaseFile.parent_path())};
    if (folders.source == folders.destination) {
        return std::nullopt;
    }
    return folders;
}

struct ProductionMeetingLibraryImportScheduler::State : std::enable_shared_from_this<State> {
    using TaskID = std::uint64_t;

    // A task with the id it retires itself by.
    struct Slot {
        std::optional<Task<void>> task;
        std::optional<TaskID> id;
    };

    Executor& main;
    Clock& clock;
    Host host;
    Hooks hooks;
    // Advanced by an outage and by quitting: work of an earlier generation changes nothing.
    std::uint64_t generation = 0;
    // Advanced whenever a delayed start is replaced or invalidated.
    std::uint64_t scheduleSerial = 0;
    TaskID nextTaskID = 1;
    Slot attempt;
    Slot delayedStart;
    std::map<TaskID, Task<void>> ownedTasks;
    std::optional<ProductionMeetingLibraryImportRequest> pending;

    State(Executor& mainExecutor, Clock& timeSource, Host schedulerHost, Hooks schedulingHooks)
        : main(mainExecutor), clock(timeSource), host(std::move(schedulerHost)), hooks(std::move(schedulingHooks))
    {
    }

    bool admitsWork() const { return !host.isTerminationAdmissionSealed() && host.isLibraryAvailable(); }

    // Whether a task of `taskGeneration` may still act after a suspension.
    bool isCurrent(std::uint64_t taskGeneration) const { return !isCancelled() && taskGeneration == generation && admitsWork(); }

    static void cancel(Slot& slot)
    {
        const std::optional<TaskID> id = slot.id;
        if (slot.task) {
            slot.task->cancel();
        }
        if (slot.id == id) {
            slot = {};
        }
    }

    void own(Slot& slot, TaskID id, Task<void> task)
    {
        slot = {task, id};
        ownedTasks.emplace(id, task);
        task.startDetached(main);
    }

    // Drops the request while the library is unavailable, and keeps it as the pending one while an
    // attempt runs; false when it may go on.
    bool holdsBack(ProductionMeetingLibraryImportRequest& request)
    {
        if (!host.isLibraryAvailable()) {
            return true;
        }
        if (attempt.task) {
            pending = std::move(request);
            return true;
        }
        return false;
    }

    void enqueue(ProductionMeetingLibraryImportRequest request)
    {
        if (holdsBack(request)) {
            return;
        }
        const std::uint64_t serial = ++scheduleSerial;
        cancel(delayedStart);
        if (!request.delay || !(*request.delay > Clock::Duration::zero())) {
            startAttempt(std::move(request));
            return;
        }
        const TaskID id = nextTaskID++;
        // The delay counts from now, not from the task's first turn.
        const Clock::MonotonicTime due = clock.monotonicNow() + *request.delay;
        own(delayedStart, id, runDelayedStart(weak_from_this(), id, std::move(request), due, generation, serial));
    }

    static Task<void> runDelayedStart(std::weak_ptr<State> weak, TaskID id, ProductionMeetingLibraryImportRequest request,
                                      Clock::MonotonicTime due, std::uint64_t taskGeneration, std::uint64_t serial)
    {
        Clock* clock = nullptr;
        if (const auto self = weak.lock()) {
            clock = &self->clock;
        }
        bool slept = false;
        if (clock) {
            try {
                co_await sleep(*clock, due - clock->monotonicNow());
                slept = true;
            } catch (...) {
                // Cancelled: the start was replaced or invalidated.
            }
        }
        const auto self = weak.lock();
        if (!self) {
            co_return;
        }
        if (slept && self->isCurrent(taskGeneration) && self->scheduleSerial == serial) {
            self->startAttempt(std::move(request));
        }
        self->retireDelayedStart(id);
    }

    void startAttempt(ProductionMeetingLibraryImportRequest request)
    {
        if (holdsBack(request)) {
            return;
        }
        const TaskID id = nextTaskID++;
        own(attempt, id, runAttempt(weak_from_this(), id, generation, std::move(request)));
    }

    static Task<void> runAttempt(std::weak_ptr<State> weak, TaskID id, std::uint64_t taskGeneration,
                                 ProductionMeetingLibraryImportRequest request)
    {
        // Lets the starter finish storing this task before it can retire itself.
        co_await yield();
        if (const auto self = weak.lock(); !self || !self->isCurrent(taskGeneration)) {
            if (self) {
                self->retireAttempt(id, taskGeneration);
            }
            co_return;
        }
        std::optional<ProductionMeetingLibraryImportAttemptResult> result;
        std::exception_ptr failure;
        try {
            result = co_await request.operation();
        } catch (...) {
            failure = std::current_exception();
        }
        if (result) {
            co_await settleResult(weak, taskGeneration, request, *result);
        } else if (const auto self = weak.lock()) {
            self->handleFailure(failure, taskGeneration, request);
        }
        if (const auto self = weak.lock()) {
            self->retireAttempt(id, taskGeneration);
        }
    }

    static Task<void> settleResult(std::weak_ptr<State> weak, std::uint64_t taskGeneration,
                                   ProductionMeetingLibraryImportRequest request,
                                   ProductionMeetingLibraryImportAttemptResult result)
    {
        auto self = weak.lock();
        if (!self || !self->isCurrent(taskGeneration)) {
            co_return;
        }
        if (result.changedDestination) {
            auto refresh = self->host.waitForFreshSnapshot();
            self.reset();
            const std::optional<AppDatabaseSnapshotRefreshOutcome> outcome = co_await refresh;
            self = weak.lock();
            if (!self || outcome != AppDatabaseSnapshotRefreshOutcome::published || !self->isCurrent(taskGeneration)) {
                co_return;
            }
        }
        if (result.needsRetry) {
            self->stageRetry(request);
        }
    }

    void handleFailure(const std::exception_ptr& failure, std::uint64_t taskGeneration,
                       const ProductionMeetingLibraryImportRequest& request)
    {
        if (isCancellationError(failure) || isCancelled() || taskGeneration != generation) {
            return;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const ProductionMeetingLibraryImportError& error) {
            if (error.errorCase() == ProductionMeetingLibraryImportError::Case::sourceDeferred) {
                if (!host.isTerminationAdmissionSealed()) {
                    Log::app().publicError("production_meeting_library_import_deferred");
                    stageRetry(request);
                }
                return;
            }
            host.transitionDatabaseUnavailable(error.reason().value_or(DatabaseUnavailableReasonCode::writeFailed));
        } catch (...) {
            host.transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::writeFailed);
        }
    }

    void stageRetry(const ProductionMeetingLibraryImportRequest& request)
    {
        const auto index = static_cast<std::size_t>(request.retryIndex);
        if (index >= hooks.retryDelays.size() || pending) {
            return;
        }
        pending = ProductionMeetingLibraryImportRequest{request.operation, request.retryIndex + 1, hooks.retryDelays[index]};
    }

    void retireDelayedStart(TaskID id)
    {
        ownedTasks.erase(id);
        if (delayedStart.id == id) {
            delayedStart = {};
        }
    }

    void retireAttempt(TaskID id, std::uint64_t taskGeneration)
    {
        ownedTasks.erase(id);
        if (attempt.id != id) {
            return;
        }
        attempt = {};
        if (taskGeneration != generation || host.isTerminationAdmissionSealed() || !pending) {
            return;
        }
        ProductionMeetingLibraryImportRequest next = std::move(*pending);
        pending.reset();
        enqueue(std::move(next));
    }

    void invalidate()
    {
        ++generation;
        ++scheduleSerial;
        cancel(attempt);
        cancel(delayedStart);
        pending.reset();
    }
};

ProductionMeetingLibraryImportScheduler::ProductionMeetingLibraryImportScheduler(Executor& mainExecutor, Clock& clock, Host host,
                                                                                 Hooks hooks)
    : state_(std::make_shared<State>(mainExecutor, clock, std::move(host), std::move(hooks)))
{
}

ProductionMeetingLibraryImportScheduler::~ProductionMeetingLibraryImportScheduler() { state_->invalidate(); }

const ProductionMeetingLibraryImportScheduler::Hooks& ProductionMeetingLibraryImportScheduler::hooks() const
{
    return state_->hooks;
}

std::optional<Clock::Duration> ProductionMeetingLibraryImportScheduler::delayFor(ProductionMeetingLibraryImportTrigger trigger) const
{
    if (trigger == ProductionMeetingLibraryImportTrigger::startup) {
        return std::nullopt;
    }
    return state_->hooks.debounceDelay;
}

void ProductionMeetingLibraryImportScheduler::enqueue(ProductionMeetingLibraryImportRequest request)
{
    state_->enqueue(std::move(request));
}

void ProductionMeetingLibraryImportScheduler::cancelForDatabaseOutage() { state_->invalidate(); }

Task<void> ProductionMeetingLibraryImportScheduler::settleForApplicationTermination()
{
    const std::shared_ptr<State> state = state_;
    ++state->generation;
    ++state->scheduleSerial;
    state->pending.reset();
    const std::map<State::TaskID, Task<void>> owned = state->ownedTasks;
    for (const auto& entry : owned) {
        entry.second.cancel();
    }
    for (const auto& entry : owned) {
        Task<void> task = entry.second;
        co_await task;
    }
}

bool ProductionMeetingLibraryImportScheduler::isAttemptRunning() const { return state_->attempt.task.has_value(); }
bool ProductionMeetingLibraryImportScheduler::hasScheduledRequest() const { return state_->delayedStart.task.has_value(); }
bool ProductionMeetingLibraryImportScheduler::hasPendingRequest() const { return state_->pending.has_value(); }
std::size_t ProductionMeetingLibraryImportScheduler::ownedTaskCount() const { return state_->ownedTasks.size(); }

}  // namespace tandrel
