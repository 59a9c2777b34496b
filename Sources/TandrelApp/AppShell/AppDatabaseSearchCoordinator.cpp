#include "TandrelApp/AppShell/AppDatabaseSearchCoordinator.hpp"

#include <memory>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Continuation.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/AppShell/MeetingParticipantLabels.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {

std::optional<AppDatabaseSearchLease> AppDatabaseSearchLifecycleGate::lease() const
{
    std::lock_guard lock(mutex_);
    if (!available_) {
        return std::nullopt;
    }
    return AppDatabaseSearchLease{generation_};
}

bool AppDatabaseSearchLifecycleGate::isCurrent(const AppDatabaseSearchLease& lease) const
{
    std::lock_guard lock(mutex_);
    return available_ && lease.generation == generation_;
}

void AppDatabaseSearchLifecycleGate::open()
{
    std::lock_guard lock(mutex_);
    if (!available_) {
        ++generation_;
        available_ = true;
        idle_.notify_all();
    }
}

void AppDatabaseSearchLifecycleGate::closeAndWait()
{
    std::unique_lock lock(mutex_);
    ++generation_;
    available_ = false;
    idle_.wait(lock, [this] { return activeOperations_ == 0; });
}

bool AppDatabaseSearchLifecycleGate::isClosedAndIdle() const
{
    std::lock_guard lock(mutex_);
    return !available_ && activeOperations_ == 0;
}

AppDatabaseSearchCoordinator::AppDatabaseSearchCoordinator(Executor& mainExecutor, Clock& clock, SearchDictations searchDictations,
                                                           SearchMeetings searchMeetings, AppDatabaseSearchHooks hooks)
    : mainExecutor_(mainExecutor),
      clock_(clock),
      searchDictations_(std::move(searchDictations)),
      searchMeetings_(std::move(searchMeetings)),
      hooks_(std::move(hooks))
{
}

AppDatabaseSearchCoordinator::AppDatabaseSearchCoordinator(Executor& mainExecutor, Clock& clock, DictationStore& store,
                                                           AppDatabaseSearchHooks hooks)
    : AppDatabaseSearchCoordinator(
          mainExecutor, clock,
          [&store](const std::string& query) { return store.searchDictations(query, resultLimit); },
          [&store](const std::string& query) {
              MeetingSearchProjection projection = store.loadMeetingSearchProjection(query, resultLimit);
              return AppDatabaseMeetingSearchResult{std::move(projection.meetings),
                                                    MeetingParticipantLabels::byMeetingID(projection.speakerSummariesByMeetingID)};
          },
          std::move(hooks))
{
}

AppDatabaseSearchCoordinator::~AppDatabaseSearchCoordinator()
{
    lifetime_.reset();
    cancel();
}

void AppDatabaseSearchCoordinator::schedule(const std::string& query, OnSuccess onSuccess, OnFailure onFailure)
{
    cancel();
    const auto lease = lifecycle_.lease();
    if (!lease) {
        return;
    }
    task_ = run(query, *lease, std::move(onSuccess), std::move(onFailure));
    task_->start(mainExecutor_);
}

void AppDatabaseSearchCoordinator::cancel()
{
    if (task_) {
        task_->cancel();
        task_.reset();
    }
}

void AppDatabaseSearchCoordinator::markDatabaseAvailable() { lifecycle_.open(); }

void AppDatabaseSearchCoordinator::closeDatabaseBoundary()
{
    cancel();
    // Cannot deadlock: the search queue never waits for the main thread.
    lifecycle_.closeAndWait();
}

bool AppDatabaseSearchCoordinator::isClosedAndDrained() const
{
    return (!task_ || task_->isDone()) && lifecycle_.isClosedAndIdle();
}

template <class T>
Task<AppDatabaseSearchCoordinator::WorkerResult<T>> AppDatabaseSearchCoordinator::submit(AppDatabaseSearchLease lease,
                                                                                       std::function<T()> operation)
{
    auto body = [this, lease, operation](Continuation<WorkerResult<T>> continuation) {
        auto resumable = std::make_shared<Continuation<WorkerResult<T>>>(std::move(continuation));
        queue_.async([this, lease, operation, resumable] {
            WorkerResult<T> result;
            try {
                result.value = lifecycle_.withLease<T>(lease, operation);
                result.stale = !result.value;
            } catch (...) {
                result.error = std::current_exception();
            }
            std::move(*resumable).resume(std::move(result));
        });
    };
    auto wait = withContinuation<WorkerResult<T>>(std::move(body));
    co_return co_await wait;
}

Task<void> AppDatabaseSearchCoordinator::run(std::string query, AppDatabaseSearchLease lease, OnSuccess onSuccess,
                                             OnFailure onFailure)
{
    const std::weak_ptr<int> alive = lifetime_;
    try {
        co_await sleep(clock_, hooks_.debounce);
    } catch (const CancellationError&) {
        co_return;
    }
    if (alive.expired() || isCancelled()) {
        co_return;
    }
    if (hooks_.beforeFirstWorkerJob) {
        co_await hooks_.beforeFirstWorkerJob();
    }
    if (alive.expired() || isCancelled() || !lifecycle_.isCurrent(lease)) {
        co_return;
    }
    const std::function<std::vector<DictationRecord>()> dictationQuery = [this, query] { return searchDictations_(query); };
    WorkerResult<std::vector<DictationRecord>> dictations = co_await submit(lease, dictationQuery);
    if (alive.expired() || !lifecycle_.isCurrent(lease)) {
        co_return;
    }
    if (dictations.error) {
        onFailure(dictations.error);
        co_return;
    }
    if (dictations.stale || isCancelled() || !lifecycle_.isCurrent(lease)) {
        co_return;
    }
    if (hooks_.betweenWorkerJobs) {
        co_await hooks_.betweenWorkerJobs();
    }
    if (alive.expired() || isCancelled() || !lifecycle_.isCurrent(lease)) {
        co_return;
    }
    const std::function<AppDatabaseMeetingSearchResult()> meetingQuery = [this, query] { return searchMeetings_(query); };
    WorkerResult<AppDatabaseMeetingSearchResult> meetings = co_await submit(lease, meetingQuery);
    if (alive.expired() || !lifecycle_.isCurrent(lease)) {
        co_return;
    }
    if (meetings.error) {
        onFailure(meetings.error);
        co_return;
    }
    if (meetings.stale || isCancelled() || !lifecycle_.isCurrent(lease)) {
        co_return;
    }
    onSuccess(std::move(*dictations.value), std::move(meetings.value->meetings), std::move(meetings.value->participantLabelsByID));
}

}  // namespace tandrel
