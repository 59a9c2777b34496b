#include "TandrelApp/AppShell/AppDatabaseReadSubsystem.hpp"

#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {

AppDatabaseReadSubsystem::AppDatabaseReadSubsystem(Executor& mainExecutor, Clock& clock, DictationStore& store,
                                                   LoadSnapshot loadSnapshot, Owner owner, AppDatabaseSearchHooks searchHooks)
    : startup(mainExecutor),
      search(mainExecutor, clock, store, std::move(searchHooks)),
      snapshots(mainExecutor,
                {
                    .load = loadSnapshot ? std::move(loadSnapshot)
                                         : LoadSnapshot([&store](const AppDatabaseSnapshotInput& input) {
                                               return AppDatabaseSnapshot::load(store, input);
                                           }),
                    .publish = [this](const AppDatabaseSnapshot& snapshot,
                                      const AppDatabaseSnapshotInput& input) { owner_.publish(snapshot, input); },
                    .handleFailure = [this](std::exception_ptr error) { return handleSnapshotFailure(std::move(error)); },
                    .currentInput = [this] { return owner_.currentInput(); },
                    .isCurrentInput =
                        [this](const AppDatabaseSnapshotInput& input) {
                            const auto current = owner_.currentInput();
                            return current && *current == input;
                        },
                }),
      owner_(std::move(owner))
{
}

AppDatabaseSnapshotFailureDisposition AppDatabaseReadSubsystem::handleSnapshotFailure(std::exception_ptr error)
{
    // During a start-up attempt the failure belongs to the attempt, which reports it itself.
    if (const auto token = startup.currentAttemptToken()) {
        startup.recordSnapshotFailure(*token, std::move(error));
        return AppDatabaseSnapshotFailureDisposition::invalidateLifecycle;
    }
    owner_.handleReadFailure(std::move(error));
    return AppDatabaseSnapshotFailureDisposition::continueLifecycle;
}

void AppDatabaseReadSubsystem::suspendStartupForApplicationTermination()
{
    const bool registered = startup.hasRegisteredAttempt();
    startup.suspendForApplicationTermination();
    if (registered) {
        snapshots.invalidate();
    }
}

void AppDatabaseReadSubsystem::markDatabaseAvailable()
{
    search.markDatabaseAvailable();
    snapshots.open();
}

Task<void> AppDatabaseReadSubsystem::drainDatabaseWorkForApplicationTermination()
{
    co_await snapshots.drain();
    if (auto task = startup.registeredTask()) {
        co_await *task;
    }
}

bool AppDatabaseReadSubsystem::isClosedAndDrainedForApplicationTermination() const
{
    return search.isClosedAndDrained() && snapshots.isClosedAndDrained() && !startup.hasRegisteredAttempt();
}

}  // namespace tandrel
