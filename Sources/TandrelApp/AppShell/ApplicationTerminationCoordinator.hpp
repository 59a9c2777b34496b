#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Clock.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationOwning.hpp"

namespace tandrel {

// The immediate answer to "may the application terminate?".
enum class ApplicationTerminationReply { terminateCancel, terminateNow, terminateLater };

// Answers the quit question without blocking and, when it defers, runs one staged attempt:
// the owner's preparation, bounded by a time limit on a clock that counts suspends, then its
// commit. It trusts only the receipts: the application ends only when both name the attempt,
// list the expected phases in order and report everything settled. A failed, cancelled,
// timed-out or unusable preparation reopens admission and refuses the quit; an unusable final
// receipt keeps the preparation so that the next quit retries only the commit. Main thread
// only; hold it in a shared_ptr (its tasks hold it weakly).
class ApplicationTerminationCoordinator final : public Actor,
                                                public std::enable_shared_from_this<ApplicationTerminationCoordinator> {
public:
    static constexpr Clock::Duration defaultTimeout = std::chrono::seconds(90);

    enum class StateKind { idle, preflighting, starting, preparing, needsCommitRetry, retryingCommit, committed };

    // `reply` receives the deferred answer (true: terminate now) of every attempt that was
    // answered terminateLater.
    ApplicationTerminationCoordinator(Executor& main, Clock& clock, std::weak_ptr<ApplicationTerminationOwning> owner,
        std::function<void(bool)> reply, Clock::Duration timeout = defaultTimeout);

    ApplicationTerminationReply requestTermination();
    // While the process ends: forwards the last-resort seal to the owner.
    void performLastResortTerminationSeal();

    StateKind state() const { return state_.kind; }

private:
    struct State {
        StateKind kind = StateKind::idle;
        UUID attemptID;
        std::optional<ApplicationTerminationPreparationReceipt> preparation;
        std::optional<ApplicationTerminationFinalReceipt> final;
        std::optional<Task<void>> task;
    };

    static Task<void> runAttempt(std::weak_ptr<ApplicationTerminationCoordinator> coordinator, UUID id);
    static Task<void> runCommitRetry(
        std::weak_ptr<ApplicationTerminationCoordinator> coordinator, ApplicationTerminationPreparationReceipt preparation);
    ApplicationTerminationReply startAttempt();
    void finishFailedAttempt(const UUID& id);
    void finishFailedCommitRetry(const ApplicationTerminationPreparationReceipt& preparation);
    void commitOrKeepForRetry(ApplicationTerminationFinalReceipt final, ApplicationTerminationPreparationReceipt preparation);
    bool isPreparing(const UUID& id) const { return state_.kind == StateKind::preparing && state_.attemptID == id; }

    Clock& clock_;
    std::weak_ptr<ApplicationTerminationOwning> owner_;
    std::function<void(bool)> reply_;
    Clock::Duration timeout_;
    State state_;
};

}  // namespace tandrel
