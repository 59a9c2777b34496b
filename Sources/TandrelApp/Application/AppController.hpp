#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/AppDatabaseReadSubsystem.hpp"
#include "TandrelApp/AppShell/DatabaseActionBoundary.hpp"
#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/Application/AppDatabaseLifecycleHooks.hpp"
#include "TandrelApp/Identity/AppIdentity.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/LaunchAtLoginManaging.hpp"
#include "TandrelApp/AppShell/LaunchAtLoginSettings.hpp"
#include "TandrelApp/AppShell/SoftwareUpdater.hpp"
#include "TandrelApp/Application/AlertPresenter.hpp"
#include "TandrelApp/Application/AppTerminationOwner.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationCoordinator.hpp"
#include "TandrelApp/Application/DatabaseRecoveryWindowController.hpp"
#include "TandrelApp/Application/StatusBarController.hpp"
#include "TandrelApp/Application/SettingsFollowUpWork.hpp"
#include "TandrelApp/Configuration/ConfigStore.hpp"
#include "TandrelApp/Configuration/ShortcutHotkeyPolicy.hpp"

namespace tandrel {

class AppNotificationObserver;

// The central controller: a facade whose operations forward to the components it owns. It lives
// on the main thread from launch until the process ends.
class AppController {
public:
    // `mainExecutor` runs the main thread's work (the Qt event loop in the application); `clock`
    // times the search pause. The store is the library this process opens at start-up.
    AppController(AppIdentity identity, Executor& mainExecutor, Clock& clock, ConfigStore& configStore,
                  LaunchAtLoginManaging& launchAtLoginManager, DictationStore& dictationStore,
                  AppStartupDependencies startupDependencies = {});
    ~AppController();

    AppState& appState() { return appState_; }
    const AppConfig& config() const { return config_; }
    const AppIdentity& identity() const { return identity_; }

    // The one way a setting changes: `change` edits a copy once; the copy is saved, and only a saved
    // copy becomes the configuration, is published and brings the running services in line.
    // False when the save failed, in which case nothing in memory changed.
    bool updateConfig(const std::function<void(AppConfig&)>& change);
    // The services a saved change reconfigures; the controller does not own it. Null restores the default.
    void setSettingsFollowUpWork(SettingsFollowUpWork* work);

    // Shortcut changes: each keeps the active shortcuts apart, writes, then reconfigures its monitor.
    ShortcutHotkeyUpdateResult updateDictationHotkey(const HotkeyConfig& hotkey);
    ShortcutHotkeyUpdateResult updateComputerUseHotkey(const HotkeyConfig& hotkey);
    ShortcutHotkeyUpdateResult updateMeetingRecordingHotkey(const HotkeyConfig& hotkey);
    ShortcutHotkeyUpdateResult updateComputerUseHotkeyEnabled(bool enabled);
    ShortcutHotkeyUpdateResult updateMeetingRecordingHotkeyEnabled(bool enabled);
    void resetShortcutDefaults();

    // Template and meeting-mode management; each write is one change of the write path. Unknown ids
    // are no error: the list is written unchanged.
    // The new template's id; none when it has no name or no content, or when the save failed.
    std::optional<std::string> createCustomMeetingTemplate(const std::string& name, const std::string& prompt,
                                                           const std::string& icon,
                                                           const std::vector<MeetingTemplateSection>& sections);
    void updateCustomMeetingTemplate(const std::string& id, const std::string& name, const std::string& prompt,
                                     const std::string& icon,
                                     const std::optional<std::vector<MeetingTemplateSection>>& sections);
    // Whatever pointed at the template (the default, the modes) falls back to the automatic one.
    void deleteCustomMeetingTemplate(const std::string& id);
    void upsertMeetingMode(const MeetingMode& mode);
    void deleteMeetingMode(const std::string& id);

    // The microphone picker's choice: a device UID, or none for the automatic entry. The write
    // path hands it to the dictation route.
    bool selectDictationInputDeviceUID(const std::optional<std::string>& uid);
    // Where the user dropped the recorder pill (its centre on screen); the pill stays there.
    bool saveIndicatorPosition(double x, double y);

    // The custom-word dictionary, each a change of the write path; the callers build whole records.
    void addCustomWord(const CustomWord& word);
    // Replaces the first entry with the record's id; an unknown id changes nothing.
    void updateCustomWord(const CustomWord& word);
    void removeCustomWord(const std::string& id);
    // The list as the transcription requests carry it: one object per entry, in order, with
    // "word", "matchingThreshold" and, when set, "replacement"; no id.
    Json serializedCustomWords() const;

    // Library start-up: opens and checks the library in stages, publishes the first snapshot and
    // only then starts the operational services. At most one attempt runs; Retry calls it again.
    void attemptDatabaseStartup();
    bool hasStarted() const { return hasStarted_; }
    // The operational services of a successful start-up, in their order; safe to call again.
    void startOperationalSubsystems();

    // Availability: every entry point asks first; a refusal is logged with the boundary's token.
    bool requireDatabaseAvailable(DatabaseActionBoundary boundary);
    void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason);
    // Shows the recovery user interface (the hook's, else the recovery window).
    void presentDatabaseRecovery();

    // State sync: settings at once, the library through a snapshot that arrives later.
    void syncAppState();
    void refreshUI();
    void publishAppDatabaseSnapshot(const AppDatabaseSnapshot& snapshot, const AppDatabaseSnapshotInput& input);
    // Waits until a snapshot at least as new as this call is published; none when the library is
    // not available (or, when asked to, once the calling task is cancelled).
    Task<std::optional<AppDatabaseSnapshotRefreshOutcome>> waitForFreshAppDatabaseSnapshot(bool respectingCancellation);
    std::optional<MeetingRecord> meeting(std::int64_t id);
    std::vector<DictationRecord> recentDictations();
    void performSearch(const std::string& query);
    void clearSearch();
    // Keyboard navigation over the results: the meetings first, then the dictations.
    std::int64_t searchResultCount() const;
    bool moveSearchHighlight(std::int64_t offset);
    bool openHighlightedSearchResult();

    AppDatabaseReadSubsystem& databaseReads();
    DictationStore& dictationStore() { return dictationStore_; }
    const AppStartupDependencies& startupDependencies() const { return startupDependencies_; }
    // Creates the tray item once; a repeated start-up keeps the existing one.
    void installStatusBar();

    // Library organisation: refused while quitting, skipped while the library is unavailable,
    // followed by a fresh snapshot.
    void clearDictationHistory();
    void moveMeeting(std::int64_t id, std::optional<std::int64_t> folderID);
    void deleteDictation(std::int64_t id);
    void createFolderAndMoveMeeting(const std::string& name, std::int64_t meetingID);
    void loadMoreDictations();
    void filterDictations(std::optional<Date> from, std::optional<Date> to);
    void clearDictationFilter();
    // How many rows the next snapshot reads after a page of `pageLength` made the list `rowCount` long.
    static std::int64_t dictationProjectionLimitAfterPage(std::int64_t rowCount, std::int64_t pageLength, std::int64_t pageSize);

    // Asks the termination coordinator; the application ends once both receipts are usable.
    void quitApp();
    // The services that own durable work take part in quitting through these seams.
    void setTerminationServices(ApplicationTerminationServices services) { terminationOwner_->setServices(services); }
    ApplicationTerminationCoordinator& termination() { return *termination_; }

    // Alerts ride on a window of the application; false when none could carry it.
    bool presentErrorAlert(const std::string& title, const std::string& message)
    {
        return alerts_.presentErrorAlert(title, message);
    }

    void setLaunchAtLogin(bool enabled) { launchAtLogin_.setLaunchAtLogin(enabled); }
    void syncLaunchAtLoginConfigWithSystem() { launchAtLogin_.syncLaunchAtLoginConfigWithSystem(); }

    StatusBarController* statusBarController() const { return statusBar_.get(); }
    DatabaseRecoveryWindowController& databaseRecovery() { return recovery_; }

    // The menu item's update check: a backend that cannot check says why in the update status.
    void presentStandardUpdateCheck();
    void setSoftwareUpdater(std::unique_ptr<SoftwareUpdater> updater) { updater_ = std::move(updater); }

    // The ChatGPT account, from settings, onboarding and the menu: none on success, else the text
    // for the user. A sign-in selects the ChatGPT summary backend; a sign-out replaces it by OpenAI.
    Task<std::optional<std::string>> signInWithChatGPT();
    Task<std::optional<std::string>> signOutChatGPT();
    ChatGPTAuthManager& chatGPTAuth() { return *chatGPTAuth_; }

    // The tray menu's handlers.
    void perform(StatusBarAction action, const std::string& payload);

    // Navigation of the meetings area (the window that draws it reads the state).
    void showMeetingsHome(std::optional<std::int64_t> folderID);
    void showMeetingDocument(std::int64_t id);
    void showMeetingLibrary();
    void showPeople();

    // Asks for an import of the production library; refused silently unless this is the
    // production channel with an import operation, the library is available and quitting has not
    // begun.
    void requestProductionMeetingLibraryImport(ProductionMeetingLibraryImportTrigger trigger);
    ProductionMeetingLibraryImportScheduler& productionMeetingLibraryImports();
    // The production build imports when a development build announces a completed meeting.
    void observeDevelopmentMeetingCompletionsIfNeeded();
    void stopObservingDevelopmentMeetingCompletions();

private:
    using StartupToken = AppDatabaseStartupAttemptCoordinator::Token;
    enum class StartupSnapshotResult { ready, abandoned, failed };

    StatusBarMenuInputs statusBarInputs();
    void refreshNonDatabaseAppState();
    void handleLibraryFailure(std::exception_ptr error, DatabaseFailureContext context);
    std::optional<AppDatabaseSnapshotInput> currentSnapshotInput() const;

    Task<void> runDatabaseStartupAttempt(StartupToken token);
    bool isStartupAttemptLive(StartupToken token) const;
    void observeStartupStage(DatabaseStartupStage stage);
    void discardEmptyNoteOnlyMeetingsAtStartup();
    Task<StartupSnapshotResult> loadInitialDatabaseSnapshot(StartupToken token, std::exception_ptr* failure);
    void finishDatabaseStartupSuccess(StartupToken token);
    void finishDatabaseStartupFailure(std::exception_ptr error, StartupToken token);
    void loadScheduledMeetingFiles();
    void dismissDatabaseRecovery();
    void observeDataChanges();
    void stopOperationalEntryServicesAfterDatabaseFailure();
    void installTermination();
    bool refuseLibraryMutationWhileTerminating() const;
    bool writeLibrary(const std::function<void()>& write);
    void finishTermination();
    bool admitsProductionMeetingLibraryImport() const;
    // The summary backend change of an account action, through the write path.
    bool selectMeetingSummaryBackendForAccount(const std::string& backend);
    void showMeetingsTab();
    // Reads the library for the new selection once the current main-thread turn is over, if the
    // controller is still there (and, when guarded, the library still available).
    void syncAppStateOnNextTurn(bool guarded);
    // The start-up trigger's request; false when this production build carries no import.
    bool scheduleStartupMeetingLibraryImport();

    AppIdentity identity_;
    Executor& mainExecutor_;
    Clock& clock_;
    ConfigStore& configStore_;
    DictationStore& dictationStore_;
    AppStartupDependencies startupDependencies_;
    AppState appState_;
    AppConfig config_;
    LaunchAtLoginSettings launchAtLogin_;
    DatabaseRecoveryWindowController recovery_;
    std::unique_ptr<StatusBarController> statusBar_;
    AlertPresenter alerts_;
    std::unique_ptr<AppDatabaseReadSubsystem> databaseReads_;
    std::unique_ptr<AppNotificationObserver> dataDidChangeObserver_;
    std::unique_ptr<ProductionMeetingLibraryImportScheduler> libraryImports_;
    std::unique_ptr<AppNotificationObserver> developmentMeetingDidCompleteObserver_;
    bool hasStarted_ = false;
    NoSettingsFollowUpWork noSettingsFollowUpWork_;
    SettingsFollowUpWork* settingsFollowUpWork_ = &noSettingsFollowUpWork_;
    std::unique_ptr<SoftwareUpdater> updater_ = std::make_unique<PackageManagerSoftwareUpdater>();
    std::shared_ptr<ChatGPTAuthManager> chatGPTAuth_;
    // Work posted to the main thread and the attempt's task hold the controller through this, weakly.
    std::shared_ptr<AppTerminationOwner> terminationOwner_;
    std::shared_ptr<ApplicationTerminationCoordinator> termination_;
    std::shared_ptr<AppController*> self_;
};

}  // namespace tandrel
