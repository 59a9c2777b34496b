#pragma once

#include <functional>

#include "TandrelApp/AppShell/AppDatabaseSnapshot.hpp"
#include "TandrelApp/CloudLLMAccess/ChatGPTAuthManager.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/DatabaseStartupStage.hpp"
#include "TandrelApp/AppShell/ProductionMeetingLibraryImport.hpp"
#include "TandrelApp/Identity/AppDistributionChannel.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {

class AppController;

// Points where the library start-up and recovery can be observed or replaced. An absent hook
// means the built-in behaviour; the application itself sets only `prepareForUse` and the channel.
struct AppDatabaseLifecycleHooks {
    std::function<void(DictationStore&)> prepareForUse = [](DictationStore& store) { store.prepareForUse(); };
    // Called on the snapshot queue; must not touch the application state.
    std::function<AppDatabaseSnapshot(const AppDatabaseSnapshotInput&)> loadSnapshot;
    std::function<void(DatabaseStartupStage)> observeStartupStage;
    std::function<void(AppController&)> startOperationalSubsystems;
    std::function<void(AppController&)> stopOperationalEntryServices;
    std::function<void(AppState&, std::function<void()> retry)> presentRecovery;
    std::function<void()> dismissRecovery;
    AppDistributionChannel productionMeetingLibraryImportChannel = currentAppDistributionChannel();
    // Copies the production library's completed meetings into this one; without it no import runs.
    ProductionMeetingLibraryImportOperation runProductionMeetingLibraryImport;
};

// What the controller receives at construction and keeps for its whole life.
struct AppStartupDependencies {
    // Operational start-up observes the cross-process data-changed signal.
    bool observesDistributedDataChanges = true;
    AppDatabaseLifecycleHooks databaseLifecycle;
    // The ChatGPT sign-in manager; absent, the controller makes the application's own.
    std::shared_ptr<ChatGPTAuthManager> chatGPTAuth;
};

}  // namespace tandrel
