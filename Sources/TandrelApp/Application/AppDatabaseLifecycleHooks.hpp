#pragma once

#include <functional>
#include <string>

#include "TandrelApp/AppShell/AppDatabaseSnapshot.hpp"
#include "TandrelApp/CloudLLMAccess/ChatGPTAuthManager.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/DatabaseStartupStage.hpp"
#include "TandrelApp/AppShell/ProductionMeetingLibraryImport.hpp"
#include "TandrelApp/Identity/AppDistributionChannel.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {

class MeetingMonitor;
class MeetingNotificationView;
class DictationCoordinator;
class DictationCoordinatorEnvironment;

class AppController;

// Points where the library start-up and recovery can be observed or replaced. An absent hook
// means the built-in behaviour; the application itself sets only `prepareForUse` and the channel.
struct AppDatabaseLifecycleHooks {
    std::function<void(DictationStore&)> prepareForUse = [](DictationStore& store) { store.prepareForUse(); };
    // Called on the snapshot queue; must not touch the application state.
    std::function<AppDatabaseSnapshot(const AppDatabaseSnapshotInput&)> loadSnapshot;
    std::function<void(DatabaseStartupStage)> observeStartupStage;
    std::function<void(AppController&)> startOperationalSubsystems;
    // Replaces the user-facing rest of the built-in operational start-up (after the local API).
    std::function<void(AppController&)> startUserFacingOperationalSubsystems;
    // Runs once the operational start-up is committed.
    std::function<void(AppController&)> startRecorderWarmup;
    // Copies the production library's completed meetings into this one; without it no import runs.
    ProductionMeetingLibraryImportOperation runProductionMeetingLibraryImport;
    AppDistributionChannel productionMeetingLibraryImportChannel = currentAppDistributionChannel();
    std::function<void(AppController&)> stopOperationalEntryServices;
    std::function<void(AppState&, std::function<void()> retry)> presentRecovery;
    // Shows why a quit was refused while a voice note is not yet safe.
    std::function<void(const std::string& title, const std::string& message)> presentVoiceNoteTerminationWarning;
    std::function<void()> dismissRecovery;
};

// What the controller receives at construction and keeps for its whole life.
struct AppStartupDependencies {
    // Operational start-up observes the cross-process data-changed signal.
    bool observesDistributedDataChanges = true;
    AppDatabaseLifecycleHooks databaseLifecycle;
    // Operational start-up's "clean stale audio devices" step: the sound server modules and the
    // ducked streams an earlier run left behind, then the system-audio prewarm. None: skipped.
    std::function<void()> cleanStaleAudioDevices;
    // The ChatGPT sign-in manager; absent, the controller makes the application's own.
    std::shared_ptr<ChatGPTAuthManager> chatGPTAuth;
    // Meeting detection's monitor and the view of its notice, made when operational start-up
    // reaches detection. None: detection is not installed.
    std::function<std::shared_ptr<MeetingMonitor>()> meetingMonitor;
    std::function<std::unique_ptr<MeetingNotificationView>()> meetingNotificationView;
    // The dictation coordinator over the microphone, the route, ducking and the desktop's keys,
    // made when operational start-up reaches the hotkeys. None: dictation is not installed.
    std::function<std::shared_ptr<DictationCoordinator>(DictationCoordinatorEnvironment&)> dictationCoordinator;
};

}  // namespace tandrel
