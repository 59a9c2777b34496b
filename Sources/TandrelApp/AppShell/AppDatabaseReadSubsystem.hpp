#pragma once

#include <exception>
#include <functional>
#include <optional>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/AppDatabaseSearchCoordinator.hpp"
#include "TandrelApp/AppShell/AppDatabaseSnapshotCoordinator.hpp"
#include "TandrelApp/AppShell/AppDatabaseStartupAttemptCoordinator.hpp"

namespace tandrel {

class DictationStore;

// The controller's read side of the library: the start-up, snapshot and search coordinators.
// Main thread only.
class AppDatabaseReadSubsystem {
public:
    struct Owner {
        std::function<void(const AppDatabaseSnapshot&, const AppDatabaseSnapshotInput&)> publish;
        std::function<std::optional<AppDatabaseSnapshotInput>()> currentInput;
        // A snapshot read failed outside a start-up attempt: classify it for reading and make the
        // library unavailable when it says so.
        std::function<void(std::exception_ptr)> handleReadFailure;
    };
    using LoadSnapshot = std::function<AppDatabaseSnapshot(const AppDatabaseSnapshotInput&)>;

    // `loadSnapshot` replaces the store's own read when given.
    AppDatabaseReadSubsystem(Executor& mainExecutor, Clock& clock, DictationStore& store, LoadSnapshot loadSnapshot, Owner owner,
                             AppDatabaseSearchHooks searchHooks = {});

    AppDatabaseStartupAttemptCoordinator startup;
    AppDatabaseSearchCoordinator search;
    AppDatabaseSnapshotCoordinator snapshots;

    bool isCurrentStartupAttempt(AppDatabaseStartupAttemptCoordinator::Token token) const { return startup.isCurrent(token); }
    std::exception_ptr takeStartupSnapshotFailure(AppDatabaseStartupAttemptCoordinator::Token token)
    {
        return startup.takeSnapshotFailure(token);
    }
    void openSnapshotsForStartup() { snapshots.open(); }
    void suspendStartupForApplicationTermination();
    // Opens the search gate, then the snapshot lifecycle.
    void markDatabaseAvailable();
    Task<void> drainDatabaseWorkForApplicationTermination();
    bool isClosedAndDrainedForApplicationTermination() const;

private:
    AppDatabaseSnapshotFailureDisposition handleSnapshotFailure(std::exception_ptr error);

    Owner owner_;
};

}  // namespace tandrel
