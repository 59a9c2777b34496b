#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "Concurrency/Executor.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/AppDatabaseSnapshot.hpp"

namespace tandrel {

// How one snapshot request ended.
enum class AppDatabaseSnapshotRefreshOutcome { published, superseded, failed, invalidated };

// What the owner answers to a failed load: keep the lifecycle, or end it.
enum class AppDatabaseSnapshotFailureDisposition { continueLifecycle, invalidateLifecycle };

// The outcome of one request, settled exactly once; any number of tasks may wait for it.
using AppDatabaseSnapshotTicketSettlement = Latch<AppDatabaseSnapshotRefreshOutcome>;

// What a requester holds: its place in the order of requests and lifecycles, and its outcome.
struct AppDatabaseSnapshotRefreshTicket {
    std::uint64_t generation;
    std::uint64_t lifecycleEpoch;
    std::shared_ptr<AppDatabaseSnapshotTicketSettlement> settlement;

    // Inside a task: `co_await ticket.wait()` yields the outcome once the request is settled.
    auto wait() const { return settlement->wait(); }
};

// Decides which snapshot reads run and which results reach the application state: a burst of
// requests in one main-thread turn becomes one read on the snapshot queue, reads never overlap,
// and results made stale by a newer request, a changed input or a new lifecycle are dropped.
// Stale work is recognised by numbers (generations, epochs, tokens), never by cancellation alone.
// Main thread only, except the load, which runs on the queue "Tandrel.DatabaseSnapshot".
class AppDatabaseSnapshotCoordinator {
public:
    struct Collaborators {
        // Called on the snapshot queue; must not touch the application state.
        std::function<AppDatabaseSnapshot(const AppDatabaseSnapshotInput&)> load;
        std::function<void(const AppDatabaseSnapshot&, const AppDatabaseSnapshotInput&)> publish;
        std::function<AppDatabaseSnapshotFailureDisposition(std::exception_ptr)> handleFailure;
        // None when the owner is gone.
        std::function<std::optional<AppDatabaseSnapshotInput>()> currentInput;
        std::function<bool(const AppDatabaseSnapshotInput&)> isCurrentInput;
    };

    // Starts closed. `mainExecutor` runs the coalescing, load and rebase tasks.
    AppDatabaseSnapshotCoordinator(Executor& mainExecutor, Collaborators collaborators);
    ~AppDatabaseSnapshotCoordinator();
    AppDatabaseSnapshotCoordinator(const AppDatabaseSnapshotCoordinator&) = delete;
    AppDatabaseSnapshotCoordinator& operator=(const AppDatabaseSnapshotCoordinator&) = delete;

    // Starts a new lifecycle when closed; nothing when open.
    void open();
    AppDatabaseSnapshotRefreshTicket requestRefresh(const AppDatabaseSnapshotInput& input);
    // Makes every request issued so far unpublishable; a refresh still owed follows one yield later.
    void supersede();
    // Closes the coordinator and ends its lifecycle; a running load is left to finish unpublished.
    void invalidate();
    // Returns when no rebase, coalescing or load task remains and nothing is left to start.
    Task<void> drain();

    bool isClosedAndDrained() const;
    bool currentPublicationSatisfies(const AppDatabaseSnapshotRefreshTicket& ticket, const AppDatabaseSnapshotInput& input) const;
    bool isAvailable() const { return isAvailable_; }
    std::uint64_t lifecycleEpoch() const { return lifecycleEpoch_; }

private:
    struct Request {
        std::uint64_t lifecycleEpoch;
        std::uint64_t generation;
        AppDatabaseSnapshotInput input;
        std::shared_ptr<AppDatabaseSnapshotTicketSettlement> settlement;
    };
    struct Publication {
        std::uint64_t lifecycleEpoch;
        std::uint64_t generation;
        AppDatabaseSnapshotInput input;
    };
    struct LoadResult {
        std::optional<AppDatabaseSnapshot> snapshot;
        std::exception_ptr error;
    };

    AppDatabaseSnapshotRefreshTicket enqueue(const AppDatabaseSnapshotInput& input);
    void advanceGeneration();
    void scheduleCoalescedStart();
    Task<void> runCoalescedStart(std::uint64_t token);
    void startPendingRequest(std::optional<std::uint64_t> coalescingToken);
    Task<void> runLoad(Request request);
    Task<LoadResult> submit(AppDatabaseSnapshotInput input);
    void finish(const Request& request, LoadResult result);
    void scheduleCurrentInputRebase();
    Task<void> runRebase(std::uint64_t token);
    void cancelScheduledRebase();

    Executor& mainExecutor_;
    Collaborators collaborators_;
    // Expires with the coordinator: a task that resumes later leaves it alone.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>();
    SerialQueue queue_{"Tandrel.DatabaseSnapshot"};
    std::uint64_t lifecycleEpoch_ = 0;
    bool isAvailable_ = false;
    bool fullRefreshIsOwed_ = false;
    std::uint64_t nextGeneration_ = 0;
    std::uint64_t latestRequestedGeneration_ = 0;
    std::optional<Request> activeRequest_;
    std::optional<Request> pendingRequest_;
    std::optional<Task<void>> activeTask_;
    std::optional<Task<void>> coalescingTask_;
    std::optional<std::uint64_t> coalescingToken_;
    std::optional<Task<void>> rebaseTask_;
    std::uint64_t rebaseToken_ = 0;
    std::optional<Publication> lastPublication_;
};

}  // namespace tandrel
