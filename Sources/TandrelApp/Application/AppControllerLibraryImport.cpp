// The controller's requests for imports of the production meeting library.
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Notifications/AppNotifications.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

ProductionMeetingLibraryImportScheduler& AppController::productionMeetingLibraryImports()
{
    if (!libraryImports_) {
        // The scheduler belongs to this controller and runs on its main thread.
        libraryImports_ = std::make_unique<ProductionMeetingLibraryImportScheduler>(
            mainExecutor_, clock_,
            ProductionMeetingLibraryImportSchedulerHost{
                [this] { return appState_.databaseAvailability().isAvailable(); },
                [this] { return appState_.isTerminationAdmissionSealed(); },
                [this](DatabaseUnavailableReasonCode reason) { transitionDatabaseUnavailable(reason); },
                [this] { return waitForFreshAppDatabaseSnapshot(true); },
            });
    }
    return *libraryImports_;
}

bool AppController::admitsProductionMeetingLibraryImport() const
{
    const AppDatabaseLifecycleHooks& hooks = startupDependencies_.databaseLifecycle;
    if (!hooks.runProductionMeetingLibraryImport ||
        hooks.productionMeetingLibraryImportChannel != AppDistributionChannel::production ||
        !appState_.databaseAvailability().isAvailable() || appState_.isTerminationAdmissionSealed()) {
        return false;
    }
    // A release build runs on the production library itself: it must never import it into itself.
    const std::filesystem::path source =
        AppPaths::defaultSupportDirectoryURL(ProductionMeetingLibraryImportFolders::productionSupportDirectoryName);
    return ProductionMeetingLibraryImportFolders::resolve(source, dictationStore_.resolvedDatabaseURL()).has_value();
}

void AppController::requestProductionMeetingLibraryImport(ProductionMeetingLibraryImportTrigger trigger)
{
    if (!admitsProductionMeetingLibraryImport()) {
        return;
    }
    ProductionMeetingLibraryImportScheduler& imports = productionMeetingLibraryImports();
    imports.enqueue({startupDependencies_.databaseLifecycle.runProductionMeetingLibraryImport, 0, imports.delayFor(trigger)});
}

bool AppController::scheduleStartupMeetingLibraryImport()
{
    const AppDatabaseLifecycleHooks& hooks = startupDependencies_.databaseLifecycle;
    if (hooks.productionMeetingLibraryImportChannel != AppDistributionChannel::production) {
        return true;
    }
    if (!hooks.runProductionMeetingLibraryImport) {
        return false;
    }
    requestProductionMeetingLibraryImport(ProductionMeetingLibraryImportTrigger::startup);
    return true;
}

void AppController::observeDevelopmentMeetingCompletionsIfNeeded()
{
    const AppDatabaseLifecycleHooks& hooks = startupDependencies_.databaseLifecycle;
    if (!startupDependencies_.observesDistributedDataChanges ||
        hooks.productionMeetingLibraryImportChannel != AppDistributionChannel::production ||
        !hooks.runProductionMeetingLibraryImport || developmentMeetingDidCompleteObserver_) {
        return;
    }
    const WeakPtr<AppController> weak = weakFactory_.weakPtr();
    Executor& main = mainExecutor_;
    try {
        developmentMeetingDidCompleteObserver_ =
            std::make_unique<AppNotificationObserver>(AppNotifications::developmentMeetingDidComplete, [weak, &main] {
                // Delivered on the observer's thread; requests are made on the main thread.
                main.post([weak] {
                    if (AppController* const self = weak.get()) {
                        self->requestProductionMeetingLibraryImport(
                            ProductionMeetingLibraryImportTrigger::developmentMeetingCompleted);
                    }
                });
            });
    } catch (const Error& error) {
        // Without a session bus the development build's meetings arrive at the next activation.
        Log::app().publicError("development_meeting_observer_unavailable", {LogPublicField::errorCode(error.code())});
    }
}

Task<void> AppController::settleProductionMeetingLibraryImportsForApplicationTermination()
{
    if (libraryImports_) {
        co_await libraryImports_->settleForApplicationTermination();
    }
}

void AppController::stopObservingDevelopmentMeetingCompletions() { developmentMeetingDidCompleteObserver_.reset(); }

}  // namespace tandrel
