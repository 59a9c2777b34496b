#include "TandrelApp/AppShell/ApplicationTerminationCoordinator.hpp"

#include <stop_token>
#include <utility>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/SequenceChecker.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

struct PreparationOutcome {
    enum class Kind { prepared, failed, cancelled, timedOut };
    Kind kind = Kind::failed;
    std::optional<ApplicationTerminationPreparationReceipt> receipt;
};

using OutcomeLatch = Latch<PreparationOutcome>;

Task<void> prepare(std::weak_ptr<ApplicationTerminationOwning> weakOwner, UUID id, std::shared_ptr<OutcomeLatch> outcome)
{
    auto owner = weakOwner.lock();
    if (!owner) {
        outcome->resolve({PreparationOutcome::Kind::failed, std::nullopt});
        co_return;
    }
    try {
        auto receipt = co_await owner->prepareDurableTermination(id);
        outcome->resolve({PreparationOutcome::Kind::prepared, std::move(receipt)});
    } catch (const CancellationError&) {
        outcome->resolve({PreparationOutcome::Kind::cancelled, std::nullopt});
    } catch (...) {
        // The owner's error says which durable owner did not settle; the quit is refused either way.
        outcome->resolve({PreparationOutcome::Kind::failed, std::nullopt});
    }
}

Task<void> expire(Clock* clock, Clock::Duration timeout, std::shared_ptr<OutcomeLatch> outcome)
{
    try {
        co_await sleep(*clock, timeout);
    } catch (const CancellationError&) {
        co_return;
    }
    outcome->resolve({PreparationOutcome::Kind::timedOut, std::nullopt});
}

}  // namespace

Task<ApplicationTerminationPreparationReceipt> EmptyApplicationTerminationOwner::prepareDurableTermination(UUID attemptID)
{
    co_return ApplicationTerminationPreparationReceipt{attemptID, expectedApplicationTerminationPreparationPhases(), true};
}

Task<ApplicationTerminationFinalReceipt> EmptyApplicationTerminationOwner::commitTermination(
    UUID attemptID, ApplicationTerminationPreparationReceipt preparation)
{
    co_return ApplicationTerminationFinalReceipt{
        attemptID, std::move(preparation), expectedApplicationTerminationCommitPhases(), true};
}

ApplicationTerminationCoordinator::ApplicationTerminationCoordinator(Executor& main, Clock& clock,
    std::weak_ptr<ApplicationTerminationOwning> owner, std::function<void(bool)> reply, Clock::Duration timeout)
    : Actor(main), clock_(clock), owner_(std::move(owner)), reply_(std::move(reply)), timeout_(timeout)
{
}

ApplicationTerminationReply ApplicationTerminationCoordinator::requestTermination()
{
    TANDREL_CHECK_ON_EXECUTOR(executor());
    switch (state_.kind) {
    case StateKind::idle:
        return startAttempt();
    case StateKind::preflighting:
        return ApplicationTerminationReply::terminateCancel;
    case StateKind::starting:
    case StateKind::preparing:
    case StateKind::retryingCommit:
        return ApplicationTerminationReply::terminateLater;
    case StateKind::needsCommitRetry: {
        if (owner_.expired()) {
            return ApplicationTerminationReply::terminateCancel;
        }
        auto retry = runCommitRetry(weak_from_this(), *state_.preparation);
        state_.kind = StateKind::retryingCommit;
        state_.task = retry;
        retry.start(executor());
        return ApplicationTerminationReply::terminateLater;
    }
    case StateKind::committed:
        return state_.final && state_.final->isSelfConsistent() ? ApplicationTerminationReply::terminateNow
                                                                : ApplicationTerminationReply::terminateCancel;
    }
    return ApplicationTerminationReply::terminateCancel;
}

ApplicationTerminationReply ApplicationTerminationCoordinator::startAttempt()
{
    auto owner = owner_.lock();
    if (!owner) {
        return ApplicationTerminationReply::terminateCancel;
    }
    const auto id = UUID::random();
    state_ = State{StateKind::preflighting, id, std::nullopt, std::nullopt, {}};
    // The preflight may run a nested event loop (its alert), during which a request answers
    // terminateCancel and this attempt may be overtaken.
    const bool admitted = owner->preflightApplicationTermination();
    const bool stillOurs = state_.kind == StateKind::preflighting && state_.attemptID == id;
    if (!admitted) {
        if (stillOurs) {
            state_ = State{};
        }
        return ApplicationTerminationReply::terminateCancel;
    }
    if (!stillOurs) {
        return ApplicationTerminationReply::terminateCancel;
    }
    state_.kind = StateKind::starting;
    owner->sealTerminationAdmission(id);
    auto attempt = runAttempt(weak_from_this(), id);
    state_.kind = StateKind::preparing;
    state_.task = attempt;
    attempt.start(executor());
    return ApplicationTerminationReply::terminateLater;
}

Task<void> ApplicationTerminationCoordinator::runAttempt(std::weak_ptr<ApplicationTerminationCoordinator> coordinator, UUID id)
{
    std::shared_ptr<ApplicationTerminationOwning> owner;
    Clock* clock = nullptr;
    Clock::Duration timeout{};
    Executor* main = nullptr;
    {
        auto self = coordinator.lock();
        if (!self) {
            co_return;
        }
        owner = self->owner_.lock();
        if (!owner) {
            self->finishFailedAttempt(id);
            co_return;
        }
        clock = &self->clock_;
        timeout = self->timeout_;
        main = &self->executor();
    }

    auto outcome = std::make_shared<OutcomeLatch>();
    auto preparation = prepare(owner, id, outcome);
    preparation.start(*main);
    auto expiry = expire(clock, timeout, outcome);
    expiry.start(*main);

    PreparationOutcome result;
    {
        const std::stop_callback onCancel(currentStopToken(), [outcome] {
            outcome->resolve({PreparationOutcome::Kind::cancelled, std::nullopt});
        });
        result = co_await outcome->wait();
    }
    preparation.cancel();
    expiry.cancel();
    // Cooperative: a timed-out preparation stops at its next cancellation check.
    co_await preparation;

    auto self = coordinator.lock();
    if (!self || !self->isPreparing(id)) {
        co_return;
    }
    if (result.kind == PreparationOutcome::Kind::prepared && result.receipt->isValidFor(id)) {
        auto final = co_await owner->commitTermination(id, *result.receipt);
        self = coordinator.lock();
        if (self) {
            self->commitOrKeepForRetry(std::move(final), std::move(*result.receipt));
        }
        co_return;
    }
    self.reset();
    co_await owner->reopenTerminationAdmission(id);
    if (auto alive = coordinator.lock()) {
        alive->finishFailedAttempt(id);
    }
}

void ApplicationTerminationCoordinator::commitOrKeepForRetry(
    ApplicationTerminationFinalReceipt final, ApplicationTerminationPreparationReceipt preparation)
{
    if (final.isValidFor(preparation.attemptID)) {
        state_ = State{StateKind::committed, preparation.attemptID, std::move(preparation), std::move(final), {}};
        if (reply_) {
            reply_(true);
        }
        return;
    }
    Log::app().publicError("application_termination_invalid_final_receipt");
    const auto attemptID = preparation.attemptID;
    state_ = State{StateKind::needsCommitRetry, attemptID, std::move(preparation), std::nullopt, {}};
    if (reply_) {
        reply_(false);
    }
}

void ApplicationTerminationCoordinator::finishFailedAttempt(const UUID& id)
{
    if (!isPreparing(id)) {
        return;
    }
    state_ = State{};
    if (reply_) {
        reply_(false);
    }
}

Task<void> ApplicationTerminationCoordinator::runCommitRetry(
    std::weak_ptr<ApplicationTerminationCoordinator> coordinator, ApplicationTerminationPreparationReceipt preparation)
{
    std::shared_ptr<ApplicationTerminationOwning> owner;
    {
        auto self = coordinator.lock();
        if (!self) {
            co_return;
        }
        owner = self->owner_.lock();
        if (!owner) {
            self->finishFailedCommitRetry(preparation);
            co_return;
        }
    }
    // The stored receipt is trusted: the preparation is not repeated.
    auto final = co_await owner->commitTermination(preparation.attemptID, preparation);
    auto self = coordinator.lock();
    if (!self || self->state_.kind != StateKind::retryingCommit || self->state_.preparation != preparation) {
        co_return;
    }
    self->commitOrKeepForRetry(std::move(final), std::move(preparation));
}

void ApplicationTerminationCoordinator::finishFailedCommitRetry(const ApplicationTerminationPreparationReceipt& preparation)
{
    if (state_.kind != StateKind::retryingCommit || state_.preparation != preparation) {
        return;
    }
    state_.kind = StateKind::needsCommitRetry;
    state_.task = {};
    if (reply_) {
        reply_(false);
    }
}

void ApplicationTerminationCoordinator::performLastResortTerminationSeal()
{
    if (auto owner = owner_.lock()) {
        owner->performLastResortTerminationSeal();
    }
}

}  // namespace tandrel
