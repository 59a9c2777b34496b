#include "TandrelApp/AppShell/AppDatabaseSnapshotCoordinator.hpp"

#include "Concurrency/Continuation.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "Concurrency/Yield.hpp"

namespace tandrel {

using Outcome = AppDatabaseSnapshotRefreshOutcome;

AppDatabaseSnapshotCoordinator::AppDatabaseSnapshotCoordinator(Executor& mainExecutor, Collaborators collaborators)
    : mainExecutor_(mainExecutor), collaborators_(std::move(collaborators))
{
}

AppDatabaseSnapshotCoordinator::~AppDatabaseSnapshotCoordinator()
{
    lifetime_.reset();
    for (auto* task : {&activeTask_, &coalescingTask_, &rebaseTask_}) {
        if (*task) {
            (*task)->cancel();
        }
    }
}

void AppDatabaseSnapshotCoordinator::open()
{
    if (isAvailable_) {
        return;
    }
    ++lifecycleEpoch_;
    lastPublication_.reset();
    isAvailable_ = true;
}

AppDatabaseSnapshotRefreshTicket AppDatabaseSnapshotCoordinator::requestRefresh(const AppDatabaseSnapshotInput& input)
{
    cancelScheduledRebase();
    return enqueue(input);
}

void AppDatabaseSnapshotCoordinator::advanceGeneration()
{
    ++nextGeneration_;
    latestRequestedGeneration_ = nextGeneration_;
}

AppDatabaseSnapshotRefreshTicket AppDatabaseSnapshotCoordinator::enqueue(const AppDatabaseSnapshotInput& input)
{
    advanceGeneration();
    auto settlement = std::make_shared<AppDatabaseSnapshotTicketSettlement>();
    AppDatabaseSnapshotRefreshTicket ticket{nextGeneration_, lifecycleEpoch_, settlement};
    if (!isAvailable_) {
        settlement->resolve(Outcome::invalidated);
        return ticket;
    }
    fullRefreshIsOwed_ = true;
    if (pendingRequest_) {
        pendingRequest_->settlement->resolve(Outcome::superseded);
    }
    pendingRequest_ = Request{lifecycleEpoch_, nextGeneration_, input, settlement};
    if (!activeRequest_ && !coalescingTask_) {
        scheduleCoalescedStart();
    }
    return ticket;
}

void AppDatabaseSnapshotCoordinator::scheduleCoalescedStart()
{
    coalescingToken_ = nextGeneration_;
    coalescingTask_ = runCoalescedStart(nextGeneration_);
    coalescingTask_->start(mainExecutor_);
}

Task<void> AppDatabaseSnapshotCoordinator::runCoalescedStart(std::uint64_t token)
{
    const std::weak_ptr<int> alive = lifetime_;
    // Every request of this turn replaces the pending one; only the last one starts.
    co_await yield();
    if (!alive.expired() && !isCancelled()) {
        startPendingRequest(token);
    }
}

void AppDatabaseSnapshotCoordinator::startPendingRequest(std::optional<std::uint64_t> coalescingToken)
{
    if (coalescingToken) {
        if (!coalescingToken_ || *coalescingToken_ != *coalescingToken) {
            return;
        }
        coalescingTask_.reset();
        coalescingToken_.reset();
    }
    if (activeRequest_ || !pendingRequest_) {
        return;
    }
    Request request = std::move(*pendingRequest_);
    pendingRequest_.reset();
    if (!isAvailable_ || request.lifecycleEpoch != lifecycleEpoch_) {
        request.settlement->resolve(Outcome::invalidated);
        return;
    }
    if (!collaborators_.isCurrentInput(request.input)) {
        request.settlement->resolve(Outcome::superseded);
        scheduleCurrentInputRebase();
        return;
    }
    activeRequest_ = request;
    activeTask_ = runLoad(std::move(request));
    activeTask_->start(mainExecutor_);
}

Task<void> AppDatabaseSnapshotCoordinator::runLoad(Request request)
{
    const std::weak_ptr<int> alive = lifetime_;
    LoadResult result = co_await submit(request.input);
    if (alive.expired()) {
        request.settlement->resolve(AppDatabaseSnapshotRefreshOutcome::invalidated);
        co_return;
    }
    finish(request, std::move(result));
}

Task<AppDatabaseSnapshotCoordinator::LoadResult> AppDatabaseSnapshotCoordinator::submit(AppDatabaseSnapshotInput input)
{
    auto body = [this, input](Continuation<LoadResult> continuation) {
        auto resumable = std::make_shared<Continuation<LoadResult>>(std::move(continuation));
        queue_.async([this, input, resumable] {
            LoadResult result;
            try {
                result.snapshot = collaborators_.load(input);
            } catch (...) {
                result.error = std::current_exception();
            }
            std::move(*resumable).resume(std::move(result));
        });
    };
    auto wait = withContinuation<LoadResult>(std::move(body));
    co_return co_await wait;
}

void AppDatabaseSnapshotCoordinator::finish(const Request& request, LoadResult result)
{
    if (!activeRequest_ || activeRequest_->generation != request.generation) {
        return;
    }
    activeRequest_.reset();
    activeTask_.reset();
    const bool current = isAvailable_ && lifecycleEpoch_ == request.lifecycleEpoch;
    if (current && result.snapshot) {
        if (request.generation == latestRequestedGeneration_ && collaborators_.isCurrentInput(request.input)) {
            fullRefreshIsOwed_ = false;
            cancelScheduledRebase();
            collaborators_.publish(*result.snapshot, request.input);
            if (const auto input = collaborators_.currentInput()) {
                lastPublication_ = Publication{request.lifecycleEpoch, request.generation, *input};
            } else {
                lastPublication_.reset();
            }
            request.settlement->resolve(Outcome::published);
        } else {
            request.settlement->resolve(Outcome::superseded);
            if (!pendingRequest_) {
                scheduleCurrentInputRebase();
            }
        }
    } else if (current) {
        // Waiters see the failure even when the lifecycle then ends.
        request.settlement->resolve(Outcome::failed);
        if (collaborators_.handleFailure(result.error) == AppDatabaseSnapshotFailureDisposition::invalidateLifecycle) {
            invalidate();
        } else if (!pendingRequest_ && !rebaseTask_) {
            fullRefreshIsOwed_ = false;
        }
    } else {
        request.settlement->resolve(Outcome::invalidated);
    }
    if (isAvailable_ && !activeRequest_ && pendingRequest_) {
        startPendingRequest(std::nullopt);
    }
}

void AppDatabaseSnapshotCoordinator::scheduleCurrentInputRebase()
{
    if (!isAvailable_ || !fullRefreshIsOwed_ || rebaseTask_) {
        return;
    }
    ++rebaseToken_;
    rebaseTask_ = runRebase(rebaseToken_);
    rebaseTask_->start(mainExecutor_);
}

Task<void> AppDatabaseSnapshotCoordinator::runRebase(std::uint64_t token)
{
    const std::weak_ptr<int> alive = lifetime_;
    co_await yield();
    if (alive.expired() || isCancelled() || token != rebaseToken_) {
        co_return;
    }
    rebaseTask_.reset();
    if (!isAvailable_ || !fullRefreshIsOwed_) {
        co_return;
    }
    if (const auto input = collaborators_.currentInput()) {
        (void)enqueue(*input);
    } else {
        invalidate();
    }
}

void AppDatabaseSnapshotCoordinator::cancelScheduledRebase()
{
    ++rebaseToken_;
    if (rebaseTask_) {
        rebaseTask_->cancel();
        rebaseTask_.reset();
    }
}

void AppDatabaseSnapshotCoordinator::supersede()
{
    advanceGeneration();
    if (pendingRequest_) {
        pendingRequest_->settlement->resolve(Outcome::superseded);
        pendingRequest_.reset();
    }
    if (coalescingTask_) {
        coalescingTask_->cancel();
    }
    coalescingTask_.reset();
    coalescingToken_.reset();
    scheduleCurrentInputRebase();
}

void AppDatabaseSnapshotCoordinator::invalidate()
{
    if (!isAvailable_ && !activeRequest_ && !pendingRequest_ && !rebaseTask_ && !fullRefreshIsOwed_) {
        return;
    }
    ++lifecycleEpoch_;
    isAvailable_ = false;
    lastPublication_.reset();
    fullRefreshIsOwed_ = false;
    advanceGeneration();
    if (pendingRequest_) {
        pendingRequest_->settlement->resolve(Outcome::invalidated);
        pendingRequest_.reset();
    }
    if (coalescingTask_) {
        coalescingTask_->cancel();
    }
    coalescingTask_.reset();
    coalescingToken_.reset();
    cancelScheduledRebase();
}

Task<void> AppDatabaseSnapshotCoordinator::drain()
{
    while (true) {
        if (rebaseTask_) {
            Task<void> task = *rebaseTask_;
            co_await task;
        } else if (coalescingTask_) {
            Task<void> task = *coalescingTask_;
            co_await task;
        } else if (activeTask_) {
            Task<void> task = *activeTask_;
            co_await task;
        } else if (!pendingRequest_ || !isAvailable_) {
            co_return;
        } else if (!activeRequest_) {
            startPendingRequest(std::nullopt);
        }
    }
}

bool AppDatabaseSnapshotCoordinator::isClosedAndDrained() const
{
    return !isAvailable_ && !activeRequest_ && !pendingRequest_ && !activeTask_ && !coalescingTask_ && !rebaseTask_ &&
           !fullRefreshIsOwed_;
}

bool AppDatabaseSnapshotCoordinator::currentPublicationSatisfies(const AppDatabaseSnapshotRefreshTicket& ticket,
                                                                 const AppDatabaseSnapshotInput& input) const
{
    if (!isAvailable_ || !lastPublication_) {
        return false;
    }
    const auto current = collaborators_.currentInput();
    return current && *current == input && lastPublication_->lifecycleEpoch == ticket.lifecycleEpoch &&
           lastPublication_->generation >= ticket.generation && lastPublication_->input == input;
}

}  // namespace tandrel
