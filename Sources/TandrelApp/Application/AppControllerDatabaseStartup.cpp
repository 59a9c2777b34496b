// The library start-up attempt: opens the library in named stages, publishes the first snapshot
// and only then starts the operational services.
#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/RunOn.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "Concurrency/Yield.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "Platform/Desktop/FileManager.hpp"
#include "Platform/System/PhysicalMemory.hpp"
#include "TandrelApp/Application/AppVoiceNoteRecovery.hpp"
#include "TandrelApp/MeetingRecording/MeetingMediaDeletionOutboxDrain.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionFileError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"
#include "TandrelApp/Calendar/ScheduledMeetingFiles.hpp"
#include "TandrelApp/MeetingStopRecovery/MeetingStopRecoveryDriver.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Notifications/AppNotifications.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

namespace {

// A step whose subsystem this build does not carry yet: said once in the log, never reported done.
void skipStartupStepNotInstalled(StaticText step)
{
    Log::app().publicNotice("startup_step_not_installed", {LogPublicField::constant("step", step)});
}

}  // namespace

AppDatabaseReadSubsystem& AppController::databaseReads()
{
    if (!databaseReads_) {
        const WeakPtr<AppController> weak = weakFactory_.weakPtr();
        const auto withController = [weak](auto&& action) {
            if (AppController* const self = weak.get()) {
                action(*self);
            }
        };
        databaseReads_ = std::make_unique<AppDatabaseReadSubsystem>(
            mainExecutor_, clock_, dictationStore_, startupDependencies_.databaseLifecycle.loadSnapshot,
            AppDatabaseReadSubsystem::Owner{
                .publish =
                    [withController](const AppDatabaseSnapshot& snapshot, const AppDatabaseSnapshotInput& input) {
                        withController([&](AppController& controller) { controller.publishAppDatabaseSnapshot(snapshot, input); });
                    },
                .currentInput =
                    [weak]() -> std::optional<AppDatabaseSnapshotInput> {
                        AppController* const self = weak.get();
                        return self != nullptr ? self->currentSnapshotInput() : std::nullopt;
                    },
                .handleReadFailure =
                    [withController](std::exception_ptr error) {
                        withController([&](AppController& controller) {
                            controller.handleLibraryFailure(error, DatabaseFailureContext::read);
                        });
                    },
            });
    }
    return *databaseReads_;
}

void AppController::attemptDatabaseStartup()
{
    if (hasStarted_ || appState_.databasePreparationInFlight() || appState_.isTerminationAdmissionSealed()) {
        return;
    }
    AppDatabaseReadSubsystem& reads = databaseReads();
    reads.startup.invalidate();
    reads.search.closeDatabaseBoundary();
    reads.snapshots.invalidate();
    const WeakPtr<AppController> weak = weakFactory_.weakPtr();
    const bool started = reads.startup.start([weak](StartupToken token) -> Task<void> {
        AppController* const self = weak.get();
        if (self == nullptr) {
            return []() -> Task<void> { co_return; }();
        }
        return self->runDatabaseStartupAttempt(token);
    });
    if (started) {
        appState_.setDatabasePreparationInFlight(true);
        appState_.setDatabaseAvailability(DatabaseAvailabilityState::checking());
    }
}

bool AppController::isStartupAttemptLive(StartupToken token) const
{
    return databaseReads_ && databaseReads_->isCurrentStartupAttempt(token) && !databaseReads_->startup.isCancelled(token) &&
           !appState_.isTerminationAdmissionSealed();
}

void AppController::observeStartupStage(DatabaseStartupStage stage)
{
    if (startupDependencies_.databaseLifecycle.observeStartupStage) {
        startupDependencies_.databaseLifecycle.observeStartupStage(stage);
    }
}

Task<void> AppController::runDatabaseStartupAttempt(StartupToken token)
{
    // The stages in their order. Each later subsystem plugs its step in at its place; until then
    // the step says in the log that it is not installed and the attempt goes on without it.
    std::exception_ptr failure;
    try {
        if (!isStartupAttemptLive(token)) co_return;
        observeStartupStage(DatabaseStartupStage::preparation);
        if (!isStartupAttemptLive(token)) co_return;
        // Migrations and the integrity checks read the whole file; the main thread awaits them
        // instead of stopping for them.
        co_await runOn(BackgroundPool::shared(), [prepare = startupDependencies_.databaseLifecycle.prepareForUse,
                                                  &library = dictationStore_] { prepare(library); });

        if (!isStartupAttemptLive(token)) co_return;
        observeStartupStage(DatabaseStartupStage::voiceNoteRecovery);
        if (!isStartupAttemptLive(token)) co_return;
        // Without a support folder no voice note was ever kept for recovery.
        if (std::filesystem::is_directory(supportDirectory())) {
            voiceNoteRecovery().recovery().recoverAtStartup();
        }
        if (!isStartupAttemptLive(token)) co_return;
        co_await reconcileMeetingStopManifestsBeforeStaleRecovery();

        if (!isStartupAttemptLive(token)) co_return;
        if (!appState_.hasCompletedOperationalBootstrap()) {
            observeStartupStage(DatabaseStartupStage::staleRecovery);
            if (!isStartupAttemptLive(token)) co_return;
            // Stops whose manifests could not be read might own any live meeting: none is judged.
            if (!meetingStopManifestProtectionAmbiguous_) {
                co_await recoverStaleLiveMeetings();
            }
            co_await discardEmptyNoteOnlyMeetingsAtStartup();
        }
        if (!isStartupAttemptLive(token)) co_return;
        // Meetings whose failed start the library could not take during an outage; an error
        // fails this attempt and keeps them deferred.
        if (meetingRecording_) {
            meetingRecording_->reconcileDeferredMeetingStartFailuresAfterDatabaseRecovery();
        } else {
            skipStartupStepNotInstalled("deferred_meeting_start_settlement");
        }

        if (!isStartupAttemptLive(token)) co_return;
        drainMeetingMediaDeletionOutboxAtStartup();

        if (!isStartupAttemptLive(token)) co_return;
        observeStartupStage(DatabaseStartupStage::artifactProtectionAndGC);
        if (!isStartupAttemptLive(token)) co_return;
        co_await collectTemporaryArtifactsAtStartup();

        if (!isStartupAttemptLive(token)) co_return;
        observeStartupStage(DatabaseStartupStage::initialSnapshot);
        if (!isStartupAttemptLive(token)) co_return;
        std::exception_ptr snapshotFailure;
        const StartupSnapshotResult result = co_await loadInitialDatabaseSnapshot(token, &snapshotFailure);
        if (result == StartupSnapshotResult::abandoned) co_return;
        if (result == StartupSnapshotResult::failed) {
            finishDatabaseStartupFailure(snapshotFailure, token);
            co_return;
        }
        if (!isStartupAttemptLive(token)) co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isStartupAttemptLive(token)) {
            finishDatabaseStartupFailure(failure, token);
        }
        co_return;
    }
    finishDatabaseStartupSuccess(token);
}

AppVoiceNoteRecovery& AppController::voiceNoteRecovery()
{
    if (!voiceNoteRecovery_) {
        voiceNoteRecovery_ = std::make_unique<AppVoiceNoteRecovery>(*this);
    }
    return *voiceNoteRecovery_;
}

std::set<std::string> AppController::referencedVoiceNoteAudioPaths()
{
    if (!std::filesystem::is_directory(supportDirectory())) {
        return {};
    }
    return voiceNoteRecovery().recovery().referencedAudioPaths();
}

void AppController::drainMeetingMediaDeletionOutboxAtStartup()
{
    try {
        const MeetingStopMediaDurabilityStore store = makeMeetingStopMediaDurabilityStore();
        const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(store.supportDirectory);
        const MeetingMediaDeletionOutboxDrain drain({dictationStore_, [store] { return store; },
                                                     [this] { return referencedVoiceNoteAudioPaths(); }});
        static_cast<void>(drain.drainAssumingRecoveryLeaseHeld());
    } catch (const MeetingMediaDeletionFileError&) {
        Log::app().publicError("meeting_media_deletion_recovery_deferred");
    } catch (const MeetingStopMediaDurabilityError&) {
        Log::app().publicError("meeting_media_deletion_recovery_deferred");
    } catch (const std::system_error&) {
        Log::app().publicError("meeting_media_deletion_recovery_deferred");
    }
}

Task<void> AppController::collectTemporaryArtifactsAtStartup()
{
    std::set<std::string> paths =
        co_await dictationStore_.run([](sqlite3* db) { return DictationStore::referencedMeetingMediaPaths(db); });
    try {
        const MeetingStopMediaDurabilityStore store = makeMeetingStopMediaDurabilityStore();
        const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(store.supportDirectory);
        paths.merge(store.protectedManifestPathsAssumingRecoveryLeaseHeld());
    } catch (const MeetingStopMediaDurabilityError&) {
        Log::app().publicError("temporary_artifact_gc_skipped_manifest_ambiguity");
        co_return;
    } catch (const nlohmann::json::exception&) {
        Log::app().publicError("temporary_artifact_gc_skipped_manifest_ambiguity");
        co_return;
    }
    paths.merge(referencedVoiceNoteAudioPaths());
    try {
        static_cast<void>(TemporaryArtifactManager::applicationShared().collectGarbage(paths));
        Log::app().publicNotice("temporary_artifact_gc_completed");
    } catch (const std::exception&) {
        Log::app().publicError("temporary_artifact_gc_skipped");
    }
}

Task<void> AppController::recoverStaleLiveMeetings()
{
    const std::vector<MeetingRecord> stale =
        co_await dictationStore_.run([](sqlite3* db) { return DictationStore::staleLiveMeetings(db); });
    for (const MeetingRecord& meeting : stale) {
        if (manifestOnlyStopMeetingIDs_.contains(meeting.id)) {
            continue;  // a stop manifest on disk owns it
        }
        if (!dictationStore_.recoverLiveMeetingFromTranscriptCheckpoints(meeting.id)) {
            // No manifest names a recording of it: nothing is left to transcribe.
            dictationStore_.preserveFailedLiveMeeting(meeting.id, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt, MeetingMediaDeletionSnapshot::empty());
        }
    }
}

Task<void> AppController::discardEmptyNoteOnlyMeetingsAtStartup()
{
    try {
        const std::vector<std::int64_t> empty =
            co_await dictationStore_.run([](sqlite3* db) { return DictationStore::emptyNoteOnlyMeetingIDs(db); });
        for (const std::int64_t id : empty) {
            dictationStore_.deleteMeeting(id);
        }
    } catch (...) {
        Log::app().publicError("discard_empty_note_only_meetings_failed");
    }
}

Task<AppController::StartupSnapshotResult> AppController::loadInitialDatabaseSnapshot(StartupToken token,
                                                                                      std::exception_ptr* failure)
{
    if (!isStartupAttemptLive(token)) co_return StartupSnapshotResult::abandoned;
    AppDatabaseReadSubsystem& reads = databaseReads();
    reads.openSnapshotsForStartup();
    while (true) {
        if (!isStartupAttemptLive(token)) co_return StartupSnapshotResult::abandoned;
        const AppDatabaseSnapshotRefreshTicket ticket = reads.snapshots.requestRefresh(*currentSnapshotInput());
        const AppDatabaseSnapshotRefreshOutcome outcome = co_await ticket.wait();
        if (!isStartupAttemptLive(token)) co_return StartupSnapshotResult::abandoned;
        switch (outcome) {
            case AppDatabaseSnapshotRefreshOutcome::published: co_return StartupSnapshotResult::ready;
            case AppDatabaseSnapshotRefreshOutcome::invalidated: co_return StartupSnapshotResult::abandoned;
            case AppDatabaseSnapshotRefreshOutcome::failed:
                *failure = reads.takeStartupSnapshotFailure(token);
                if (!*failure) {
                    *failure = std::make_exception_ptr(DatabaseUnavailableError(DatabaseUnavailableReasonCode::storageUnavailable));
                }
                co_return StartupSnapshotResult::failed;
            case AppDatabaseSnapshotRefreshOutcome::superseded: break;
        }
        co_await reads.snapshots.drain();
        if (!isStartupAttemptLive(token)) co_return StartupSnapshotResult::abandoned;
        if (std::exception_ptr recorded = reads.takeStartupSnapshotFailure(token)) {
            *failure = recorded;
            co_return StartupSnapshotResult::failed;
        }
        if (reads.snapshots.currentPublicationSatisfies(ticket, *currentSnapshotInput())) {
            co_return StartupSnapshotResult::ready;
        }
        co_await yield();
    }
}

void AppController::finishDatabaseStartupSuccess(StartupToken token)
{
    databaseReads().markDatabaseAvailable();
    appState_.setDatabaseAvailability(DatabaseAvailabilityState::available());
    loadScheduledMeetingFiles();
    dismissDatabaseRecovery();
    if (!isStartupAttemptLive(token) || !appState_.databaseAvailability().isAvailable()) {
        return;
    }
    appState_.setOperationalBootstrapInProgress(true);
    if (startupDependencies_.databaseLifecycle.startOperationalSubsystems) {
        startupDependencies_.databaseLifecycle.startOperationalSubsystems(*this);
    } else {
        startOperationalSubsystems();
    }
    if (!isStartupAttemptLive(token) || !appState_.databaseAvailability().isAvailable()) {
        // The library failed while the services were starting; the outage has stopped them.
        appState_.setOperationalBootstrapInProgress(false);
        appState_.setDatabasePreparationInFlight(false);
        return;
    }
    hasStarted_ = true;
    meetingStopRecovery_->resumeMeetingStopJobsAfterOperationalStartup();
    if (meetingRecording_) {
        meetingRecording_->flushCachedLiveEditsAfterDatabaseRecovery();
    }
    if (startupDependencies_.databaseLifecycle.startRecorderWarmup) {
        startupDependencies_.databaseLifecycle.startRecorderWarmup(*this);
    } else {
        skipStartupStepNotInstalled("recorder_warmup");
    }
    if (!scheduleStartupMeetingLibraryImport()) {
        skipStartupStepNotInstalled("production_meeting_library_import");
    }
    observeDevelopmentMeetingCompletionsIfNeeded();
    appState_.setHasCompletedOperationalBootstrap(true);
    appState_.setOperationalBootstrapInProgress(false);
    appState_.setDatabasePreparationInFlight(false);
    if (!startupDependencies_.databaseLifecycle.startOperationalSubsystems) {
        refreshUI();
    }
    // Opening the library read and dropped far more than the app keeps.
    platform::returnFreedHeapToSystem();
    Log::app().publicNotice("database_startup_completed");
}

void AppController::finishDatabaseStartupFailure(std::exception_ptr error, StartupToken token)
{
    if (!isStartupAttemptLive(token)) {
        return;
    }
    AppDatabaseReadSubsystem& reads = databaseReads();
    reads.startup.invalidate();
    reads.search.closeDatabaseBoundary();
    reads.snapshots.invalidate();
    appState_.setOperationalBootstrapInProgress(false);
    appState_.setDatabasePreparationInFlight(false);
    appState_.setDatabaseAvailability(DatabaseAvailabilityState::unavailable(startupReason(error)));
    recovery_.model().setFailureDetail(startupFailureDescription(error));
    Log::app().publicError("database_startup_unavailable");
    presentDatabaseRecovery();
}

std::string AppController::startupFailureDescription(std::exception_ptr error)
{
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return thrown.what();
    } catch (...) {
    }
    return {};
}

void AppController::revealLibraryFile()
{
    try {
        platform::revealInFileManager(dictationStore_.resolvedDatabaseURL());
    } catch (const std::exception&) {
        Log::app().publicError("library_folder_reveal_failed");
        presentErrorAlert("Could not show the library folder",
                          "Open " + dictationStore_.resolvedDatabaseURL().parent_path().string() +
                              " in your file manager to reach the library file.");
    }
}

void AppController::loadScheduledMeetingFiles()
{
    const std::filesystem::path support = supportDirectory();
    appState_.setScheduledMeetingNotes(ScheduledMeetingFiles::load(support / ScheduledMeetingFiles::notesFileName));
    appState_.setScheduledMeetingTemplates(ScheduledMeetingFiles::load(support / ScheduledMeetingFiles::templatesFileName));
}

std::filesystem::path AppController::supportDirectory() const
{
    return AppPaths::defaultSupportDirectoryURL(identity_.supportDirectoryName());
}

void AppController::dismissDatabaseRecovery()
{
    if (startupDependencies_.databaseLifecycle.dismissRecovery) {
        startupDependencies_.databaseLifecycle.dismissRecovery();
    } else {
        recovery_.orderOut();
    }
}

void AppController::startOperationalSubsystems()
{
    if (appState_.isTerminationAdmissionSealed()) {
        return;
    }
    // A meeting model deleted since the last run gives way to a downloaded one.
    normalizeMeetingTranscriptionSelectionForAvailability(modelAvailability_.downloadedSpeechModels());
    settingsFollowUpWork_->syncLocalAPIServer();
    if (!appState_.databaseAvailability().isAvailable()) {
        return;
    }
    if (startupDependencies_.cleanStaleAudioDevices) {
        startupDependencies_.cleanStaleAudioDevices();
    }
    if (startupDependencies_.databaseLifecycle.startUserFacingOperationalSubsystems) {
        startupDependencies_.databaseLifecycle.startUserFacingOperationalSubsystems(*this);
        return;
    }
    syncLaunchAtLoginConfigWithSystem();
    if (startupDependencies_.dictationCoordinator) {
        startDictation();
    } else {
        skipStartupStepNotInstalled("hotkeys");
    }
    syncMeetingRecordingHotkey();
    observeDataChanges();
    installStatusBar();
    meetingFeatureMonitorsAllowed_ = true;
    if (startupDependencies_.meetingMonitor && startupDependencies_.meetingNotificationView) {
        startMeetingDetection();
    } else {
        skipStartupStepNotInstalled("meeting_monitor");
    }
    calendar().syncMonitor();
    calendar().startLanternClockMonitoring();
}

void AppController::observeDataChanges()
{
    if (!startupDependencies_.observesDistributedDataChanges || dataDidChangeObserver_) {
        return;
    }
    const WeakPtr<AppController> weak = weakFactory_.weakPtr();
    Executor& main = mainExecutor_;
    try {
        dataDidChangeObserver_ = std::make_unique<AppNotificationObserver>(AppNotifications::dataDidChange, [weak, &main] {
            // Delivered on the observer's thread; the state lives on the main thread.
            main.post([weak] {
                if (AppController* const self = weak.get()) {
                    self->syncAppState();
                }
            });
        });
    } catch (const Error& error) {
        // Without a session bus other processes' changes show at the next reload.
        Log::app().publicError("data_change_observer_unavailable", {LogPublicField::errorCode(error.code())});
    }
}

}  // namespace tandrel
