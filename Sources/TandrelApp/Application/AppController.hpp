#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "Concurrency/WeakPtrFactory.hpp"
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
#include "TandrelApp/Application/BackendSelection.hpp"
#include "TandrelApp/Application/OnboardingModelPreparation.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationCoordinator.hpp"
#include "TandrelApp/Application/DatabaseRecoveryWindowController.hpp"
#include "TandrelApp/Application/AppSettingsFollowUpWork.hpp"
#include "TandrelApp/Application/LocalAPIBridge.hpp"
#include "TandrelApp/Application/MainWindowPresenting.hpp"
#include "TandrelApp/Application/MeetingRecordingEntry.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"
#include "TandrelApp/Application/StatusBarController.hpp"
#include "TandrelApp/Application/SettingsFollowUpWork.hpp"
#include "TandrelApp/Configuration/ConfigStore.hpp"
#include "TandrelApp/Configuration/EgressRevocationTarget.hpp"
#include "TandrelApp/Configuration/OnboardingCompletion.hpp"
#include "TandrelApp/Configuration/ShortcutHotkeyPolicy.hpp"
#include "TandrelApp/MeetingRecording/MeetingEditorPersistenceRegistry.hpp"
#include "TandrelApp/Privacy/EgressConsentDisclosure.hpp"
#include "TandrelApp/Summaries/MeetingSummaryLocalFallback.hpp"
#include "TandrelApp/Templates/MeetingTemplateDefinition.hpp"

namespace tandrel {

class AppNotificationObserver;
class MeetingStopRecoveryDriver;
class MeetingStopRecoveryEnvironment;
class MeetingStopRecoveryPromptPresenting;
struct MeetingStopMediaDurabilityStore;
class MeetingDetectionPrompts;
class AppControllerCalendarEnvironment;
class CalendarNotificationService;
class DesktopNotifier;
class MeetingNoticePanel;
class MeetingNotificationController;
class FloatingMeetingNoticePanel;
class DictationCoordinator;
class AppDictationEnvironment;
class AppVoiceNoteRecovery;
class EgressConsentCoordinator;
class EgressConsentEnvironment;
class SavedMeetingActions;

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
    SettingsFollowUpWork& settingsFollowUpWork() { return *settingsFollowUpWork_; }
    // Shows or closes the recorder indicator under the current settings.
    void refreshIndicatorVisibility();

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
    // A new user template named after the source (a stored template first, else a built-in one)
    // with " copy" added and new section ids; none when there is no such source, or as for creation.
    std::optional<std::string> duplicateMeetingTemplate(const std::string& id);
    bool hasBuiltInTemplateOverride(const std::string& id) const;
    // Replaces the stored override of a built-in template in place, or adds one; any other id, or
    // an empty name, writes nothing.
    void setBuiltInTemplateOverride(const std::string& id, const std::string& name, const std::string& prompt,
                                    const std::string& icon, const std::vector<MeetingTemplateSection>& sections);
    // Back to the catalogue's version; the default and the modes keep naming it.
    void resetBuiltInTemplate(const std::string& id);
    // Stores the id `id` resolves to: "auto" for an id that names no template.
    void updateDefaultMeetingTemplate(const std::string& id);
    void upsertMeetingMode(const MeetingMode& mode);
    void deleteMeetingMode(const std::string& id);

    // The microphone picker's choice: a device UID, or none for the automatic entry. The write
    // path hands it to the dictation route.
    bool selectDictationInputDeviceUID(const std::optional<std::string>& uid);
    // Where the user dropped the recorder pill (its centre on screen); the pill stays there.
    bool saveIndicatorPosition(double x, double y);
    // Stores the answers of a finished onboarding in one write; the chosen backend is selected
    // afterwards by the backend selection.
    bool completeOnboarding(const OnboardingCompletion& completion);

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
    // The tray menu's ten newest dictations, from the published rows.
    std::vector<DictationRecord> recentDictations() const;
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
    // Deletes a saved meeting, its recordings through the deletion outbox (MeetingDeletion); a
    // refusal is shown in an alert. True when the row is gone (AppControllerMeetingDeletion.cpp).
    bool deleteMeeting(std::int64_t id);
    void deleteDictation(std::int64_t id);
    void createFolderAndMoveMeeting(const std::string& name, std::int64_t meetingID);
    // Reads the next page off the main thread and appends it once read, unless the list changed meanwhile.
    void loadMoreDictations();
    void filterDictations(std::optional<Date> from, std::optional<Date> to);
    void clearDictationFilter();
    // How many rows the next snapshot reads after a page of `pageLength` made the list `rowCount` long.
    static std::int64_t dictationProjectionLimitAfterPage(std::int64_t rowCount, std::int64_t pageLength, std::int64_t pageSize);

    // Refused while a voice note is not yet safe; otherwise asks the termination coordinator, and
    // the application ends once both receipts are usable.
    void quitApp();
    // Says why a quit was refused for a voice note, and shows recovery when the library is gone.
    void presentVoiceNoteTerminationBlocked();
    // The services that own durable work take part in quitting through these seams.
    void setTerminationServices(ApplicationTerminationServices services)
    {
        terminationServices_ = services;
        if (!services.meetings) {
            services.meetings = meetingStopRecoveryTermination_.get();
        }
        terminationOwner_->setServices(services);
    }
    const ApplicationTerminationServices& terminationServices() const { return terminationServices_; }
    // Stop-job recovery (AppControllerMeetingStopRecovery.cpp).
    MeetingStopRecoveryDriver& meetingStopRecovery() { return *meetingStopRecovery_; }
    // Its part in quitting, which the meeting recording's own participant takes in.
    MeetingTerminationParticipant& meetingStopRecoveryTermination() { return *meetingStopRecoveryTermination_; }
    MeetingStopMediaDurabilityStore makeMeetingStopMediaDurabilityStore() const;
    // The voice-note audio that clean-ups must leave alone; throws when it cannot tell.
    std::set<std::string> referencedVoiceNoteAudioPaths();
    // The meetings whose stop exists only on disk, as the last start-up found them; the stale-meeting
    // recovery leaves them alone.
    const std::set<std::int64_t>& manifestOnlyStopMeetingIDs() const { return manifestOnlyStopMeetingIDs_; }
    ApplicationTerminationCoordinator& termination() { return *termination_; }
    // True once a quit has settled and the event loop is being ended.
    bool isFinishingTermination() const { return finishingTermination_; }
    // Runs first once a quit has been admitted, before any other termination work.
    void setWillTerminate(std::function<void()> willTerminate) { willTerminate_ = std::move(willTerminate); }

    // Cloud-sharing consents (AppControllerEgressConsent.cpp). True asks first, in a main-thread
    // task; false withdraws at once, in memory too when the withdrawal cannot be saved.
    void setMeetingTranscriptSharingEnabled(bool enabled);
    void setMeetingVisualContextSharingEnabled(bool enabled);
    void setComputerUsePlannerEnabled(bool enabled);
    void requestComputerUseHotkeyEnabled(bool enabled, std::function<void(ShortcutHotkeyUpdateResult)> completion);
    // After a revoking change was not saved: records the revocation and applies `change` in memory.
    void applyFailClosedEgressMutation(EgressRevocationTarget target, const std::function<void(AppConfig&)>& change);
    // The recorder's short warnings; until the recorder shows them, they come as an alert.
    using RecorderWarningPresenter = std::function<void(const std::string& message, const std::string& icon,
                                                        std::chrono::milliseconds duration)>;
    void setRecorderWarningPresenter(RecorderWarningPresenter presenter) { recorderWarning_ = std::move(presenter); }

    // Alerts ride on a window of the application; false when none could carry it.
    bool presentErrorAlert(const std::string& title, const std::string& message)
    {
        return alerts_.presentErrorAlert(title, message);
    }
    AlertPresenter& alertPresenter() { return alerts_; }
    Clock& clock() { return clock_; }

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

    // A saved meeting's notes made again through the configured backend, and on the built-in
    // model when a remote backend refused the credentials or had a server fault. Main thread.
    Task<std::string> summarizeWithLocalFallback(MeetingSummaryDispatchInputs inputs, AppConfig config,
                                                 MeetingProcessingAuthorization authorization,
                                                 MeetingProcessingConfigProvider currentConfig);

    // New notes for a saved meeting (AppControllerTemplates.cpp): made again with the meeting's own
    // template (asking for consent first), after a transcript edit (never asking), or with another
    // template that the meeting keeps from then on. Each returns at once and completes later on
    // the main thread, with a null error on success; the notes are stored only while the notes
    // editor has not changed them since the action began.
    using SavedMeetingActionCompletion = std::function<void(std::exception_ptr)>;
    void resummarize(const MeetingRecord& meeting, SavedMeetingActionCompletion completion);
    void resummarizeAfterTranscriptEdit(const MeetingRecord& meeting, SavedMeetingActionCompletion completion);
    void applyMeetingTemplate(const std::string& id, const MeetingRecord& meeting, SavedMeetingActionCompletion completion);
    // The part of the prior notes a new summary receives as existing notes.
    static std::optional<std::string> notesContextForResummary(const MeetingRecord& meeting);
    // What the template pickers offer.
    std::vector<MeetingTemplatePickerOption> templatePickerOptions() const;
    // The actions on saved meetings and the generations of the notes editor's edits they check
    // (AppControllerSavedMeetingActions.cpp).
    SavedMeetingActions& savedMeetingActions();
    MeetingEditorPersistenceRegistry& meetingEditorPersistence() { return meetingEditorPersistence_; }
    // The cloud-sharing question of a manual action: true for consent, false for no or when no
    // window can ask.
    Task<bool> confirmMeetingSharing(EgressConsentDisclosure disclosure);

    // The main window (AppControllerMainWindow.cpp): every way in (the tray's "Open", a second
    // launch, the bus's Activate) shows it while the library is available, else the recovery window.
    void openHistoryWindow();
    void presentHistoryWindow();
    void presentHistoryWindow(DashboardTab tab);
    // The window the controller presents; null until the window exists, and for tests.
    void setMainWindow(MainWindowPresenting* window) { mainWindow_ = window; }
    // The application's open windows that count for the desktop: the main window adds one while shown.
    int openWindowCount() const { return openWindowCount_; }
    void windowDidOpen() { ++openWindowCount_; }
    void windowDidClose() { openWindowCount_ = openWindowCount_ > 0 ? openWindowCount_ - 1 : 0; }

    // The tray menu's handlers.
    void perform(StatusBarAction action, const std::string& payload);
    // Meeting actions of the menus, carried out by the recording coordinator.
    void toggleMeetingRecording();
    void toggleMeetingRecordingPause();
    void discardMeetingWithConfirmation();

    // Navigation of the meetings area (the window that draws it reads the state).
    void showMeetingsHome(std::optional<std::int64_t> folderID);
    void showMeetingDocument(std::int64_t id);
    void showMeetingLibrary();
    void showPeople();
    // A scheduled calendar meeting: the meeting recorded for the occurrence when there is one,
    // else its preview.
    void showScheduledMeeting(const UnifiedCalendarEvent& event);
    void startScheduledMeetingRecording(const UnifiedCalendarEvent& event);
    // The preview's notes field: an empty note removes the occurrence's entry; the whole map is
    // saved, and only a saved map is published. False, with an alert, when the save failed.
    bool setScheduledMeetingNote(const std::string& note, const std::string& occurrence);
    // The preview's template picker: the automatic choice removes the occurrence's entry (without
    // one, nothing is written), any other choice sets it. A copy of the map is saved and published
    // only once saved; a failed save keeps the previous choice, is logged and shown in an alert.
    bool setScheduledMeetingTemplate(const std::string& templateID, const std::string& occurrence);
    // A recording used the occurrence's template choice: its file is written without it, then the
    // state; a save that fails throws ScheduledMeetingFileSaveError and changes nothing.
    void removeScheduledMeetingTemplateChoice(const std::string& occurrence);
    // The document of the meeting being recorded, started or stopped, if any.
    void showActiveMeetingDocumentIfNeeded();
    // The recording coordinator's entry points, once it exists; the controller does not own it.
    void setMeetingRecordingEntry(MeetingRecordingEntry* entry) { meetingRecording_ = entry; }
    // Meeting detection's prompts, once operational start-up installed detection; else null.
    MeetingDetectionPrompts* meetingDetection() { return meetingDetection_.get(); }
    MeetingRecordingEntry* meetingRecordingEntry() const { return meetingRecording_; }

    // The local API: its server, kept in line with the settings, the library and the quit sequence,
    // and the handlers through which it reaches the application.
    LocalAPIBridge& localAPI();
    bool syncLocalAPIServer() { return localAPI().syncLocalAPIServer(); }
    ConfigStore& configStore() { return configStore_; }

    // The calendar's notices, timers and automatic recording, created on first use.
    CalendarNotificationService& calendar();
    // True while calendar monitoring, detection and the countdown mode may run.
    bool meetingFeatureMonitorsAllowed() const;
    // The floating notice panel and the desktop's notifications that calendar notices go to; the
    // controller owns neither. Without a panel only the desktop notification is shown.
    void setMeetingNoticePanel(MeetingNoticePanel* panel) { meetingNoticePanel_ = panel; }
    void setDesktopNotifier(DesktopNotifier* notifier) { desktopNotifier_ = notifier; }
    // The notifier set for tests, else the desktop's notification server on the session bus.
    DesktopNotifier& desktopNotifier();
    // The recording coordinator reports each meeting activity detection observed (none clears it);
    // a scheduled meeting that just started may then be recorded by itself.
    void noteMeetingActivityCandidate(const std::optional<MeetingCandidate>& candidate);
    // A meeting ended: no earlier activity may start or stop the next recording.
    void clearLatestMeetingActivity();

    // Asks for an import of the production library; refused silently unless this is the
    // production channel with an import operation, the library is available and quitting has not
    // begun.
    void requestProductionMeetingLibraryImport(ProductionMeetingLibraryImportTrigger trigger);
    ProductionMeetingLibraryImportScheduler& productionMeetingLibraryImports();
    // The production build imports when a development build announces a completed meeting.
    void observeDevelopmentMeetingCompletionsIfNeeded();
    void stopObservingDevelopmentMeetingCompletions();
    // Quitting: cancels the running and waiting imports and waits until they ended.
    Task<void> settleProductionMeetingLibraryImportsForApplicationTermination();

    // Speech models, the summary backend and the dictation post-processor: the choices of the settings, the models
    // pane, onboarding and the tray, each written through updateConfig (see BackendSelection),
    // and the model preparation that carries on after onboarding.
    const BackendOption& selectedBackend() const { return backendSelection_->selectedBackend(); }
    const BackendOption& selectedMeetingTranscriptionBackend() const
    {
        return backendSelection_->selectedMeetingTranscriptionBackend();
    }
    void selectBackend(const BackendOption& option) { backendSelection_->selectBackend(option); }
    void selectBackendFromMenu(const std::optional<std::string>& label) { backendSelection_->selectBackendFromMenu(label); }
    void selectMeetingTranscriptionBackend(const BackendOption& option, bool requireDownloaded)
    {
        backendSelection_->selectMeetingTranscriptionBackend(option, requireDownloaded);
    }
    std::optional<BackendOption> normalizeMeetingTranscriptionSelectionForAvailability(const std::vector<BackendOption>& downloaded)
    {
        return backendSelection_->normalizeMeetingTranscriptionSelectionForAvailability(downloaded);
    }
    void selectCohereLanguage(const std::string& code) { backendSelection_->selectCohereLanguage(code); }
    const MeetingSummaryBackendOption& selectedMeetingSummaryBackend() const
    {
        return backendSelection_->selectedMeetingSummaryBackend();
    }
    void selectMeetingSummaryBackend(const MeetingSummaryBackendOption& option)
    {
        backendSelection_->selectMeetingSummaryBackend(option);
    }
    void selectMeetingSummaryBackendFromMenu(const std::optional<std::string>& label)
    {
        backendSelection_->selectMeetingSummaryBackendFromMenu(label);
    }
    bool isPostProcessorReady() const { return backendSelection_->isPostProcessorReady(); }
    bool setPostProcessorEnabled(bool enabled, const std::set<std::string>& downloadedIDs, bool hasDevOverride)
    {
        return backendSelection_->setPostProcessorEnabled(enabled, downloadedIDs, hasDevOverride);
    }
    bool selectPostProcessor(const PostProcessorOption& option) { return backendSelection_->selectPostProcessor(option); }
    bool updatePostProcessorSystemPrompt(const std::string& prompt, const std::set<std::string>& downloadedIDs, bool hasDevOverride)
    {
        return backendSelection_->updatePostProcessorSystemPrompt(prompt, downloadedIDs, hasDevOverride);
    }
    std::optional<PostProcessorOption> normalizePostProcessorSelectionForAvailability(const std::set<std::string>& downloadedIDs,
                                                                                      bool hasDevOverride, bool enable)
    {
        return backendSelection_->normalizePostProcessorSelectionForAvailability(downloadedIDs, hasDevOverride, enable);
    }
    OnboardingModelPreparation& onboardingModelPreparation() { return *onboardingModelPreparation_; }
    // The one coordinator and its activation lifecycle over the backend registry; tests and later
    // engines may put another in place before anything uses it.
    const std::shared_ptr<TranscriptionCoordinator>& transcriptionCoordinator() const { return transcriptionCoordinator_; }
    void setTranscriptionCoordinator(std::shared_ptr<TranscriptionCoordinator> coordinator)
    {
        transcriptionCoordinator_ = std::move(coordinator);
    }
    const std::shared_ptr<ModelDownloadCenter>& modelDownloadCenter() const { return modelDownloadCenter_; }
    // The HUD, menu, meeting and sound seams the speech-model actions use; null restores the default.
    void setTranscriptionSettingsSurfaces(TranscriptionSettingsSurfaces* surfaces);
    void setModelAvailability(ModelAvailability availability) { modelAvailability_ = std::move(availability); }
    // The dictation hotkey's owner, once operational start-up made it; else null.
    DictationCoordinator* dictation() const { return dictation_.get(); }

private:
    void startDictation();
    // The configured dictation shortcut, trigger delay and double tap, on the running monitor.
    void configureDictationHotkey();
    // The dictation shortcut's monitor; none before dictation has started.
    HotkeyMonitor* dictationHotkeyMonitor();
    // The meeting hotkey follows its settings, once the recording coordinator exists.
    void syncMeetingRecordingHotkey();
    using StartupToken = AppDatabaseStartupAttemptCoordinator::Token;
    enum class StartupSnapshotResult { ready, abandoned, failed };

    StatusBarMenuInputs statusBarInputs();
    void refreshNonDatabaseAppState();
    void handleLibraryFailure(std::exception_ptr error, DatabaseFailureContext context);
    std::optional<AppDatabaseSnapshotInput> currentSnapshotInput() const;

    Task<void> runDatabaseStartupAttempt(StartupToken token);
    // Where the dictation list ends: its length and its last row.
    struct DictationListEnd {
        std::size_t rowCount = 0;
        std::optional<std::int64_t> lastRowID;
        bool operator==(const DictationListEnd&) const = default;
    };
    static DictationListEnd dictationListEnd(const std::vector<DictationRecord>& rows);
    // The page of dictations after the list that ended at `listEnd`, appended when it still ends there.
    static Task<void> appendDictationPage(WeakPtr<AppController> weak, DictationStore& store, DictationListEnd listEnd,
                                          std::int64_t pageSize, std::optional<std::string> fromDate,
                                          std::optional<std::string> toDate);
    bool isStartupAttemptLive(StartupToken token) const;
    void observeStartupStage(DatabaseStartupStage stage);
    // The start-up steps that read the library await its queue, so the main thread stays free
    // however large the library is.
    // Live rows no stop will finish: completed from their transcript checkpoints, else failed.
    Task<void> recoverStaleLiveMeetings();
    Task<void> discardEmptyNoteOnlyMeetingsAtStartup();
    Task<StartupSnapshotResult> loadInitialDatabaseSnapshot(StartupToken token, std::exception_ptr* failure);
    void finishDatabaseStartupSuccess(StartupToken token);
    void finishDatabaseStartupFailure(std::exception_ptr error, StartupToken token);
    // The description of a failed start's error, for the recovery window.
    static std::string startupFailureDescription(std::exception_ptr error);
    // The recovery window's "Show in Folder": the library file in the file manager.
    void revealLibraryFile();
    void loadScheduledMeetingFiles();
    void dismissDatabaseRecovery();
    void observeDataChanges();
    void stopOperationalEntryServicesAfterDatabaseFailure();
    // Builds detection on first use and starts it under the settings.
    void startMeetingDetection();
    void installTermination();
    void installMeetingStopRecovery();
    // Under the recovery lease, off the main thread: brings the library in line with the stop
    // manifests on disk before stale meetings are looked at.
    Task<void> reconcileMeetingStopManifestsBeforeStaleRecovery();
    void installTranscription();
    bool refuseLibraryMutationWhileTerminating() const;
    // The voice-note guard of a quit and of the termination preflight: logs and warns when it refuses.
    bool admitsTerminationForVoiceNotes();
    bool writeLibrary(const std::function<void()>& write);
    void finishTermination();
    bool admitsProductionMeetingLibraryImport() const;
    void showMeetingsTab();
    // The meeting recorded for the occurrence, shown; false when there is none or the library
    // cannot say.
    bool showExistingMeeting(const CalendarOccurrenceKey& key);
    // Opens `view` of the meetings tab outside any folder once `select` chose what it shows; a
    // folder left behind has the rows read again on the next turn. Nothing without the library.
    void showMeetingsView(const MeetingsNavigationState& view, const std::function<void()>& select);
    // The library id of the meeting recorded for an occurrence; none when there is none or the
    // library is unavailable. Throws the library's read failure.
    std::optional<std::int64_t> meetingRecordedFor(const CalendarOccurrenceKey& key);
    std::filesystem::path supportDirectory() const;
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
    AppSettingsFollowUpWork defaultSettingsFollowUpWork_{[this]() -> LocalAPIBridge& { return localAPI(); },
                                                         [this] { return dictationHotkeyMonitor(); }};
    SettingsFollowUpWork* settingsFollowUpWork_ = &defaultSettingsFollowUpWork_;
    std::unique_ptr<SoftwareUpdater> updater_ = std::make_unique<PackageManagerSoftwareUpdater>();
    std::shared_ptr<ChatGPTAuthManager> chatGPTAuth_;
    // Work posted to the main thread and the attempt's task hold the controller through this, weakly.
    std::shared_ptr<AppTerminationOwner> terminationOwner_;
    ApplicationTerminationServices terminationServices_;
    MeetingRecordingEntry* meetingRecording_ = nullptr;
    MainWindowPresenting* mainWindow_ = nullptr;
    int openWindowCount_ = 0;
    std::shared_ptr<MeetingDetectionPrompts> meetingDetection_;
    // The one floating notice of detection prompts, calendar notices and "Transcription complete",
    // made on first use when start-up was given its view; else null.
    MeetingNotificationController* meetingNotification();
    std::shared_ptr<MeetingNotificationController> meetingNotification_;
    std::unique_ptr<FloatingMeetingNoticePanel> floatingNoticePanel_;
    bool scheduledMeetingNotesSaveFailed_ = false;
    std::unique_ptr<AppDictationEnvironment> dictationEnvironment_;
    // The streaming voice note kept recoverable across crashes; made on first use.
    AppVoiceNoteRecovery& voiceNoteRecovery();
    std::unique_ptr<AppVoiceNoteRecovery> voiceNoteRecovery_;
    // The library start-up's clean-ups: media the deletion outbox still lists, then temporary files
    // nothing references any more.
    void drainMeetingMediaDeletionOutboxAtStartup();
    Task<void> collectTemporaryArtifactsAtStartup();
    std::shared_ptr<DictationCoordinator> dictation_;
    friend class AppControllerCalendarEnvironment;
    friend class AppDictationEnvironment;
    friend class AppVoiceNoteRecovery;
    MeetingNoticePanel* meetingNoticePanel_ = nullptr;
    DesktopNotifier* desktopNotifier_ = nullptr;
    bool meetingFeatureMonitorsAllowed_ = false;
    std::optional<std::pair<MeetingCandidate, Date>> latestMeetingActivity_;
    bool finishingTermination_ = false;
    std::function<void()> willTerminate_;
    std::shared_ptr<ApplicationTerminationCoordinator> termination_;
    std::shared_ptr<MeetingStopRecoveryEnvironment> meetingStopRecoveryEnvironment_;
    std::shared_ptr<MeetingStopRecoveryDriver> meetingStopRecovery_;
    std::shared_ptr<MeetingStopRecoveryPromptPresenting> meetingStopRecoveryPrompts_;
    std::unique_ptr<MeetingTerminationParticipant> meetingStopRecoveryTermination_;
    std::set<std::int64_t> manifestOnlyStopMeetingIDs_;
    bool meetingStopManifestProtectionAmbiguous_ = true;
    // Invalidated first thing in the destructor, so its place among the members does not matter.
    WeakPtrFactory<AppController> weakFactory_{*this, mainExecutor_};
    RecorderWarningPresenter recorderWarning_;
    std::shared_ptr<EgressConsentEnvironment> egressConsentEnvironment_;
    std::shared_ptr<EgressConsentCoordinator> egressConsent_;
    EgressConsentCoordinator& egressConsent();
    // The actions on saved meetings, after the state and the editor generations they use.
    MeetingEditorPersistenceRegistry meetingEditorPersistence_;
    std::shared_ptr<SavedMeetingActions> savedMeetingActions_;
    // Speech models: declared last, so that they go first, before the state they publish to.
    ModelAvailability modelAvailability_ = ModelAvailability::standard();
    std::unique_ptr<TranscriptionSettingsSurfaces> defaultTranscriptionSurfaces_;
    TranscriptionSettingsSurfaces* transcriptionSurfaces_ = nullptr;
    std::shared_ptr<ModelDownloadCenter> modelDownloadCenter_;
    std::shared_ptr<TranscriptionCoordinator> transcriptionCoordinator_;
    std::unique_ptr<BackendSelection> backendSelection_;
    std::unique_ptr<OnboardingModelPreparation> onboardingModelPreparation_;
    // Shuts the transcription coordinator down when quitting.
    std::unique_ptr<TranscriptionTerminationParticipant> transcriptionTermination_;
    // After the members its callbacks reach.
    std::unique_ptr<AppControllerCalendarEnvironment> calendarEnvironment_;
    std::unique_ptr<CalendarNotificationService> calendar_;
    // Last, so that the server stops before everything its handlers read is gone.
    std::unique_ptr<LocalAPIBridge> localAPI_;
};

}  // namespace tandrel
