// The controller's requests for imports of the production meeting library.
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

ProductionMeetingLibraryImportScheduler& AppController::productionMeetingLibraryImports()
{
    if (!libraryImports_) {
        // The scheduler belongs to this controller and runs on its main thread.
        libraryImports_ = std::make_unique<ProductionMeetingLibraryImportScheduler>(
            mainExecutor_, clock_, [this] { return appState_.databaseAvailability().isAvailable(); });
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

}  // namespace tandrel
