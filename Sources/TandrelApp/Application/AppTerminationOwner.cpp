#include "TandrelApp/Application/AppTerminationOwner.hpp"

#include <utility>

#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/AppShell/AppDatabaseReadSubsystem.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

using Phase = ApplicationTerminationPhase;

AppTerminationOwner::AppTerminationOwner(AppState& state, DictationStore& store, Host host)
    : state_(state), store_(store), host_(std::move(host))
{
}

bool AppTerminationOwner::preflightApplicationTermination() { return !host_.preflight || host_.preflight(); }

void AppTerminationOwner::completePhase(std::vector<Phase>& phases, Phase phase)
{
    phases.push_back(phase);
    Log::app().publicNotice("application_termination_phase_completed", {LogPublicField::constant("phase", rawValueText(phase))});
}

void AppTerminationOwner::sealServices(bool touchEntryServices, bool withdrawMeetingPrompt)
{
    if (auto* reads = host_.databaseReads ? host_.databaseReads() : nullptr) {
        reads->suspendStartupForApplicationTermination();
    }
    state_.libraryProviderTasks().sealAdmission();
    state_.applicationServiceTasks().sealAdmission();
    sealCalendar();
    if (services_.meetings) {
        services_.meetings->sealForApplicationTermination();
    }
    if (accounts_) {
        accounts_->invalidateAuthorizationAttemptForApplicationTermination();
    }
    if (touchEntryServices && services_.entryServices) {
        services_.entryServices->stopForApplicationTermination();
    }
    if (services_.meetingDetection) {
        services_.meetingDetection->sealForApplicationTermination(withdrawMeetingPrompt);
    }
}

void AppTerminationOwner::sealCalendar()
{
    if (host_.sealCalendar) {
        host_.sealCalendar();
    }
}

void AppTerminationOwner::sealTerminationAdmission(const UUID&)
{
    if (state_.isTerminationAdmissionSealed()) {
        return;
    }
    state_.setIsTerminationAdmissionSealed(true);
    // Hotkeys and the local API are only touched when they were ever started.
    sealServices(host_.entryServicesStarted && host_.entryServicesStarted(), true);
    Log::app().publicNotice("application_termination_admission_sealed");
}

void AppTerminationOwner::performLastResortTerminationSeal()
{
    state_.setIsTerminationAdmissionSealed(true);
    sealServices(true, false);
}

Task<ApplicationTerminationPreparationReceipt> AppTerminationOwner::prepareDurableTermination(UUID attemptID)
{
    std::vector<Phase> phases{Phase::sealAdmission};
    sealCalendar();

    // Recordings end through their ordinary stops; the quit waits for their pipelines.
    if (services_.meetings) {
        co_await services_.meetings->settleCaptureForApplicationTermination();
        checkCancellation();
    }
    if (services_.dictation) {
        co_await services_.dictation->settleCaptureForApplicationTermination();
        checkCancellation();
        co_await services_.dictation->settleRecorderGraphForApplicationTermination();
        checkCancellation();
    }
    completePhase(phases, Phase::settleCapture);

    if (services_.meetings) {
        co_await services_.meetings->settleImportsForApplicationTermination();
        checkCancellation();
    }
    completePhase(phases, Phase::settleImports);

    if (services_.meetings) {
        co_await services_.meetings->drainMeetingStopRecoveryForApplicationTermination();
    }
    if (services_.entryServices) {
        co_await services_.entryServices->drainForApplicationTermination();
    }
    if (accounts_) {
        co_await accounts_->settleForApplicationTermination();
    }
    if (services_.meetingDetection) {
        co_await services_.meetingDetection->settleForApplicationTermination();
    }
    co_await state_.libraryProviderTasks().sealAdmissionAndDrain();
    co_await state_.applicationServiceTasks().sealAdmissionAndDrain();
    checkCancellation();
    completePhase(phases, Phase::drainBackgroundWork);

    if (auto* reads = host_.databaseReads ? host_.databaseReads() : nullptr) {
        reads->startup.invalidate();
        reads->search.closeDatabaseBoundary();
        reads->snapshots.invalidate();
        co_await reads->drainDatabaseWorkForApplicationTermination();
    }
    state_.setDatabasePreparationInFlight(false);
    checkCancellation();
    completePhase(phases, Phase::drainDatabaseSearch);

    if (services_.meetings) {
        co_await services_.meetings->checkpointCachedEditsForApplicationTermination();
        checkCancellation();
    }
    // A library that could not be used (damaged, newer, gone) cannot be checkpointed, and its
    // failing checkpoint must not keep the user from quitting: whatever reached its log before it
    // became unavailable stays in the log, which SQLite replays on the next open.
    if (state_.databaseAvailability().isAvailable()) {
        store_.checkpointForApplicationTermination();
    } else {
        Log::app().publicNotice("application_termination_checkpoint_skipped_library_unavailable");
    }
    checkCancellation();
    completePhase(phases, Phase::checkpointDatabase);

    co_return ApplicationTerminationPreparationReceipt{attemptID, std::move(phases), preparationOwnersAreSettled()};
}

Task<ApplicationTerminationFinalReceipt> AppTerminationOwner::commitTermination(
    UUID attemptID, ApplicationTerminationPreparationReceipt preparation)
{
    std::vector<Phase> phases;
    sealCalendar();
    if (host_.closeServices) {
        host_.closeServices();
    }
    if (services_.dictation) {
        co_await services_.dictation->settleRecorderGraphForApplicationTermination();
        co_await services_.dictation->shutdownStreaming();
    }
    completePhase(phases, Phase::closeServices);

    bool transcriptionQuiescent = true;
    if (services_.transcription) {
        transcriptionQuiescent = co_await services_.transcription->shutdownForApplicationTermination();
    }
    completePhase(phases, Phase::shutdownTranscription);

    if (!state_.isTerminationAdmissionSealed()) {
        state_.setIsTerminationAdmissionSealed(true);
    }
    completePhase(phases, Phase::finalize);
    const bool quiescent = transcriptionQuiescent && preparationOwnersAreSettled();
    co_return ApplicationTerminationFinalReceipt{attemptID, std::move(preparation), std::move(phases), quiescent};
}

bool AppTerminationOwner::preparationOwnersAreSettled() const
{
    auto& libraryTasks = state_.libraryProviderTasks();
    auto& serviceTasks = state_.applicationServiceTasks();
    if (!state_.isTerminationAdmissionSealed() || !libraryTasks.isAdmissionSealed() || libraryTasks.taskCount() != 0
        || !serviceTasks.isAdmissionSealed() || serviceTasks.taskCount() != 0) {
        return false;
    }
    if (host_.calendarSettled && !host_.calendarSettled()) {
        return false;
    }
    if (services_.meetings && !services_.meetings->hasSettledOwnersForApplicationTermination()) {
        return false;
    }
    if (services_.dictation && !services_.dictation->hasSettledOwnersForApplicationTermination()) {
        return false;
    }
    if (services_.entryServices && !services_.entryServices->isSettledForApplicationTermination()) {
        return false;
    }
    if (services_.meetingDetection && !services_.meetingDetection->isSettledForApplicationTermination()) {
        return false;
    }
    const auto* reads = host_.databaseReads ? host_.databaseReads() : nullptr;
    return !reads || reads->isClosedAndDrainedForApplicationTermination();
}

Task<void> AppTerminationOwner::reopenTerminationAdmission(UUID)
{
    if (!state_.isTerminationAdmissionSealed()) {
        co_return;
    }
    // Half-stopped work first comes to a defined rest.
    if (services_.meetings) {
        co_await services_.meetings->settleImportsAfterApplicationTerminationAbort();
    }
    if (services_.entryServices) {
        co_await services_.entryServices->drainForApplicationTermination();
    }
    co_await state_.libraryProviderTasks().cancelAndDrainSealedSnapshot();
    co_await state_.applicationServiceTasks().cancelAndDrainSealedSnapshot();
    if (services_.meetings) {
        co_await services_.meetings->drainMeetingStopRecoveryForApplicationTermination();
    }
    if (services_.meetingDetection) {
        co_await services_.meetingDetection->settleForApplicationTermination();
    }
    if (services_.dictation) {
        co_await services_.dictation->settleRecorderGraphForApplicationTermination();
    }

    state_.libraryProviderTasks().reopenAdmission();
    // Stays sealed while a service task is somehow still registered.
    state_.applicationServiceTasks().reopenAdmission();
    if (services_.dictation) {
        services_.dictation->reopenRecorderGraphAfterApplicationTerminationAbort();
    }

    auto* reads = host_.databaseReads ? host_.databaseReads() : nullptr;
    if (reads) {
        if (auto task = reads->startup.registeredTask()) {
            co_await *task;
        }
    }
    state_.setDatabasePreparationInFlight(false);
    bool restartStartup = false;
    if (reads) {
        restartStartup = reads->startup.restartAfterApplicationTerminationAbort();
        reads->startup.clearSuspension();
    }
    const bool started = host_.hasStarted && host_.hasStarted();
    std::optional<AppDatabaseSnapshotRefreshOutcome> fresh;
    bool freshSnapshotAsked = false;
    if (started && state_.databaseAvailability().isAvailable()) {
        if (reads) {
            reads->markDatabaseAvailable();
        }
        if (host_.waitForFreshSnapshot) {
            fresh = co_await host_.waitForFreshSnapshot();
        }
        freshSnapshotAsked = true;
    }
    state_.setIsTerminationAdmissionSealed(false);
    if (services_.meetings) {
        services_.meetings->reopenSavePromptsAfterApplicationTerminationAbort();
        services_.meetings->reopenMeetingStopRecoveryAfterApplicationTerminationAbort();
    }
    // A fresh epoch with empty bookkeeping: occurrences may be announced again.
    sealCalendar();
    if (host_.resumeCalendar) {
        host_.resumeCalendar();
    }
    Log::app().publicNotice("application_termination_admission_reopened");

    if (restartStartup && !started) {
        // The quit interrupted the first start-up of the library.
        if (host_.attemptDatabaseStartup) {
            host_.attemptDatabaseStartup();
        }
        co_return;
    }
    if (started && freshSnapshotAsked && fresh == AppDatabaseSnapshotRefreshOutcome::published
        && state_.databaseAvailability().isAvailable()) {
        if (services_.entryServices) {
            services_.entryServices->restartAfterApplicationTerminationAbort();
        }
        if (services_.meetingDetection) {
            services_.meetingDetection->restartAfterApplicationTerminationAbort();
        }
    }
}

}  // namespace tandrel
