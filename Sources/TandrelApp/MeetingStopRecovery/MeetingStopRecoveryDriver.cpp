#include "TandrelApp/MeetingStopRecovery/MeetingStopRecoveryDriver.hpp"

#include <cmath>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopRecoveryPolicies.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopSavedRecordingSource.hpp"
#include "TandrelApp/Transcription/FillerWordFilter.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using Role = MeetingStopMediaRole;

namespace {

// Blocking work on the background pool; its failure is the awaiting task's.
Task<void> onBackgroundPool(std::function<void()> work)
{
    co_await BackgroundPool::shared().schedule();
    work();
}

// A stop whose pinned engine must run again while no transcription engine is installed.
Error transcriptionUnavailable()
{
    return Error("TandrelApp.MeetingStopRecovery", 1, "No transcription engine is available to finish the stopped meeting.");
}

bool isLibraryFailure(const std::exception_ptr& error)
{
    return DatabaseAvailabilityFailureClassifier::reason(error, DatabaseFailureContext::write).has_value();
}

}  // namespace

MeetingStopRecoveryDriver::MeetingStopRecoveryDriver(Dependencies dependencies)
    : main_(dependencies.main),
      library_(dependencies.library),
      environment_(std::move(dependencies.environment)),
      makeDurabilityStore_(std::move(dependencies.makeDurabilityStore)),
      transcriber_(std::move(dependencies.transcriber)),
      hooks_(std::move(dependencies.hooks))
{
}

fs::path MeetingStopRecoveryDriver::trustedTemporaryRoot(const fs::path& temporaryRoot, const std::string& installationFolder)
{
    return MeetingStopMediaDurabilityStore::standardized(temporaryRoot / "tandrel-owned-artifacts-v1" / installationFolder);
}

bool MeetingStopRecoveryDriver::isDatabaseAvailable() const
{
    const auto environment = environment_.lock();
    return environment && environment->isDatabaseAvailable();
}

bool MeetingStopRecoveryDriver::shouldStop() const { return isCancelled() || !isDatabaseAvailable(); }

void MeetingStopRecoveryDriver::syncApplicationState()
{
    if (const auto environment = environment_.lock()) {
        environment->syncAppState();
    }
}

void MeetingStopRecoveryDriver::own(const UUID& id, const Task<void>& task)
{
    ownedTasks_.insert_or_assign(id, task);
    task.start(main_);
}

// --- Passes ---

void MeetingStopRecoveryDriver::resumeMeetingStopJobsAfterOperationalStartup()
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    if (admissionSealed_) {
        return;
    }
    if (passTask_ || !isDatabaseAvailable()) {
        passRequested_ = true;
        return;
    }
    passRequested_ = false;
    cancelMeetingStopRecoveryLeaseRetry();
    const UUID id = UUID::random();
    const Task<void> task = passTask(weak_from_this(), id, admissionGeneration_);
    passTask_ = task;
    passTaskID_ = id;
    own(id, task);
}

Task<void> MeetingStopRecoveryDriver::passTask(std::weak_ptr<MeetingStopRecoveryDriver> weak, UUID taskID,
                                               std::int64_t generation)
{
    std::function<Task<void>()> beforePass;
    {
        const auto self = weak.lock();
        if (!self || !self->environmentExists()) {
            co_return;
        }
        beforePass = self->hooks_.beforePass;
    }
    if (beforePass) {
        Task<void> before = beforePass();
        co_await before;
    }
    const auto self = weak.lock();
    if (!self) {
        co_return;
    }
    if (!isCancelled() && !self->admissionSealed_ && self->admissionGeneration_ == generation) {
        co_await self->runMeetingStopRecoveryPass();
    }
    if (self->hooks_.didFinishPass) {
        self->hooks_.didFinishPass();
    }
    self->retireMeetingStopRecoveryPass(taskID, generation);
}

void MeetingStopRecoveryDriver::retireMeetingStopRecoveryPass(const UUID& taskID, std::int64_t generation)
{
    disown(taskID);
    if (passTaskID_ != taskID) {
        return;
    }
    passTask_.reset();
    passTaskID_.reset();
    if (!admissionSealed_ && admissionGeneration_ == generation && passRequested_ && isDatabaseAvailable()) {
        passRequested_ = false;
        resumeMeetingStopJobsAfterOperationalStartup();
    }
}

Task<void> MeetingStopRecoveryDriver::runMeetingStopRecoveryPass()
{
    const MeetingStopMediaDurabilityStore store = makeDurabilityStore_();
    DictationStore* library = &library_;
    std::function<void()> replay = [store, library] { store.resumePromotingJobsInDatabase(*library, isLibraryFailure); };
    std::exception_ptr failure;
    try {
        Task<void> work = onBackgroundPool(std::move(replay));
        co_await work;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::app().publicError("meeting_stop_manifest_recovery_deferred");
        handleMeetingStopRecoveryDatabaseFailure(failure, DatabaseFailureContext::write);
        co_return;
    }

    std::vector<UUID> candidates;
    try {
        candidates = library_.meetingStopRecoveryCandidateIDs();
    } catch (...) {
        if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(std::current_exception(), DatabaseFailureContext::read)) {
            if (const auto environment = environment_.lock()) {
                environment->transitionDatabaseUnavailable(*reason);
            }
            cancelDeferredDatabaseWritesForOutage();
        }
        co_return;
    }
    for (const UUID& jobID : candidates) {
        if (shouldStop()) {
            co_return;
        }
        co_await recoverMeetingStopJob(jobID, std::nullopt);
    }
    if (shouldStop()) {
        co_return;
    }
    std::optional<Date> expiry;
    try {
        expiry = library_.earliestMeetingStopRecoveryClaimExpiry(hooks_.now());
    } catch (...) {
        if (!handleMeetingStopRecoveryDatabaseFailure(std::current_exception(), DatabaseFailureContext::read)) {
            Log::app().publicError("meeting_stop_claim_retry_schedule_deferred");
        }
        co_return;
    }
    replaceMeetingStopRecoveryLeaseRetry(expiry);
    if (shouldStop()) {
        co_return;
    }
    presentNextPendingMeetingStopDecisionIfPossible();
    syncApplicationState();
}

// --- The wake-up ---

void MeetingStopRecoveryDriver::replaceMeetingStopRecoveryLeaseRetry(std::optional<Date> expiry)
{
    cancelMeetingStopRecoveryLeaseRetry();
    if (admissionSealed_ || !expiry) {
        return;
    }
    const double interval = secondsSince1970(*expiry) - secondsSince1970(hooks_.now());
    if (!std::isfinite(interval)) {
        return;
    }
    const double delay = interval >= 0 ? std::min(interval + wakeUpMarginSeconds, wakeUpLimitSeconds) : wakeUpMarginSeconds;
    const UUID id = UUID::random();
    leaseRetryAt_ = *expiry;
    const Task<void> task = wakeUpTask(weak_from_this(), id, delay, leaseRetryGeneration_, admissionGeneration_, *expiry);
    leaseRetryTask_ = task;
    leaseRetryTaskID_ = id;
    own(id, task);
}

Task<void> MeetingStopRecoveryDriver::wakeUpTask(std::weak_ptr<MeetingStopRecoveryDriver> weak, UUID taskID, double delay,
                                                 std::int64_t retryGeneration, std::int64_t admissionGeneration, Date expiry)
{
    std::function<Task<void>(double)> sleeper;
    {
        const auto self = weak.lock();
        if (!self) {
            co_return;
        }
        sleeper = self->hooks_.sleep;
    }
    bool slept = true;
    try {
        Task<void> wait = sleeper(delay);
        co_await wait;
    } catch (...) {
        slept = false;
    }
    const auto self = weak.lock();
    if (!self) {
        co_return;
    }
    if (slept && !isCancelled() && self->leaseRetryGeneration_ == retryGeneration && !self->admissionSealed_ &&
        self->admissionGeneration_ == admissionGeneration && self->leaseRetryAt_ == expiry) {
        self->clearActiveMeetingStopRecoveryLeaseRetry(taskID);
        if (self->environmentExists()) {
            if (self->hooks_.didFireLeaseRetry) {
                self->hooks_.didFireLeaseRetry();
            }
            if (self->isDatabaseAvailable()) {
                self->resumeMeetingStopJobsAfterOperationalStartup();
            }
        }
    }
    self->disown(taskID);
    self->clearActiveMeetingStopRecoveryLeaseRetry(taskID);
}

void MeetingStopRecoveryDriver::cancelMeetingStopRecoveryLeaseRetry()
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    ++leaseRetryGeneration_;
    if (leaseRetryTask_) {
        leaseRetryTask_->cancel();
    }
    leaseRetryTask_.reset();
    leaseRetryTaskID_.reset();
    leaseRetryAt_.reset();
}

void MeetingStopRecoveryDriver::clearActiveMeetingStopRecoveryLeaseRetry(const UUID& taskID)
{
    if (leaseRetryTaskID_ == taskID) {
        leaseRetryTask_.reset();
        leaseRetryTaskID_.reset();
        leaseRetryAt_.reset();
    }
}

// --- Failures ---

bool MeetingStopRecoveryDriver::handleMeetingStopRecoveryDatabaseFailure(std::exception_ptr error, DatabaseFailureContext context)
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    try {
        std::rethrow_exception(error);
    } catch (const MeetingStopJobContentError&) {
        return false;
    } catch (...) {
    }
    const auto reason = DatabaseAvailabilityFailureClassifier::reason(error, context);
    if (!reason) {
        return false;
    }
    if (const auto environment = environment_.lock()) {
        environment->transitionDatabaseUnavailable(*reason);
    }
    if (passTask_) {
        passTask_->cancel();
    }
    cancelMeetingStopRecoveryLeaseRetry();
    return true;
}

void MeetingStopRecoveryDriver::cancelDeferredDatabaseWritesForOutage()
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    if (passTask_) {
        passTask_->cancel();
    }
    cancelMeetingStopRecoveryLeaseRetry();
    if (heartbeatTask_) {
        heartbeatTask_->cancel();
    }
}

void MeetingStopRecoveryDriver::failureRule(std::exception_ptr error)
{
    if (!handleMeetingStopRecoveryDatabaseFailure(error, DatabaseFailureContext::write)) {
        Log::app().publicError("meeting_stop_job_recovery_deferred");
    }
}

// --- One job ---

Task<void> MeetingStopRecoveryDriver::recoverMeetingStopJob(UUID jobID, std::optional<MeetingStopSaveDecision> explicitDecision)
{
    const std::string owner = "meeting-stop-recovery-" + UUID::random().lowercaseText();
    std::optional<ClaimedMeetingStopJob> claimed;
    try {
        claimed = library_.claimMeetingStopJob(jobID, owner, hooks_.now(), claimLeaseSeconds);
    } catch (...) {
        failureRule(std::current_exception());
        co_return;
    }
    if (!claimed || shouldStop()) {
        co_return;
    }
    const MeetingStopJob& job = claimed->job;
    std::optional<MeetingStopSaveDecision> decision = job.recoverySaveDecision;
    if (!decision) decision = job.saveDecision;
    if (!decision) decision = explicitDecision;
    if (!decision && job.transcriptionContext) {
        if (job.savePolicy == MeetingRecordingSavePolicy::never) decision = MeetingStopSaveDecision::discard;
        if (job.savePolicy == MeetingRecordingSavePolicy::always) decision = MeetingStopSaveDecision::save;
    }
    if (!decision) {
        try {
            library_.releaseMeetingStopJobClaim(claimed->token, hooks_.now());
        } catch (...) {
            if (!handleMeetingStopRecoveryDatabaseFailure(std::current_exception(), DatabaseFailureContext::write)) {
                Log::app().publicError("meeting_stop_prompt_release_deferred");
            }
            co_return;
        }
        if (std::find(pendingPromptJobIDs_.begin(), pendingPromptJobIDs_.end(), jobID) == pendingPromptJobIDs_.end()) {
            pendingPromptJobIDs_.push_back(jobID);
        }
        co_return;
    }
    if (!job.recoverySaveDecision && !job.saveDecision) {
        try {
            library_.setMeetingStopJobSaveDecision(claimed->token, *decision, hooks_.now());
        } catch (...) {
            if (!handleMeetingStopRecoveryDatabaseFailure(std::current_exception(), DatabaseFailureContext::write)) {
                Log::app().publicError("meeting_stop_decision_recovery_deferred");
            }
            co_return;
        }
    }
    co_await recoverClaimedMeetingStopJob(*claimed, *decision);
}

Task<void> MeetingStopRecoveryDriver::recoverClaimedMeetingStopJob(ClaimedMeetingStopJob claimed, MeetingStopSaveDecision decision)
{
    const UUID heartbeatID = UUID::random();
    const Task<void> heartbeat = heartbeatTask(weak_from_this(), heartbeatID, claimed.token, admissionGeneration_);
    heartbeatTask_ = heartbeat;
    heartbeatTaskID_ = heartbeatID;
    own(heartbeatID, heartbeat);
    // However the recovery ends, its claim needs no more renewals.
    struct EndHeartbeat {
        Task<void> task;
        ~EndHeartbeat() { task.cancel(); }
    } endHeartbeat{heartbeat};

    const MeetingStopJobClaimToken& token = claimed.token;
    const MeetingStopJob& job = claimed.job;
    const auto renew = [&] {
        try {
            library_.renewMeetingStopJobClaim(token, hooks_.now(), claimLeaseSeconds);
            return true;
        } catch (...) {
            failureRule(std::current_exception());
            return false;
        }
    };
    if (shouldStop() || !renew()) {
        co_return;
    }

    std::string transcript;
    std::exception_ptr failure;
    std::optional<BackendOption> option;
    bool replayable = false;
    if (job.transcriptionContext) {
        const MeetingStopTranscriptionContext& context = *job.transcriptionContext;
        option = BackendOption::resolve(context.backend, context.model);
        replayable = option && MeetingStopRecoveryBackendPolicy::onDeviceBackendIDs().count(option->backend) != 0 &&
                     (!transcriber_ || transcriber_->acceptsLanguage(context.language));
        if (!replayable) {
            // Its engine can never run again here: finished from what the live transcript kept,
            // once, instead of being claimed and released by every later pass.
            Log::app().publicError("meeting_stop_unreplayable_job_completed_from_checkpoint");
        }
    }
    try {
        if (replayable) {
            Task<std::string> transcribing = transcribeRecoveredStopJob(job, *option, job.transcriptionContext->language);
            transcript = co_await transcribing;
        } else {
            transcript = checkpointTranscript(job.meetingID);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failureRule(failure);
        co_return;
    }
    if (shouldStop() || !renew() || shouldStop()) {
        co_return;
    }

    std::optional<std::string> savedRecording;
    try {
        Task<std::optional<std::string>> saving = recoveredSavedRecordingPath(job, decision);
        savedRecording = co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failureRule(failure);
        co_return;
    }
    if (shouldStop() || !renew() || shouldStop()) {
        co_return;
    }

    std::optional<MeetingRecord> meeting;
    try {
        meeting = library_.meeting(job.meetingID);
    } catch (...) {
        failureRule(std::current_exception());
        co_return;
    }
    if (!meeting) {
        failureRule(std::make_exception_ptr(MeetingStopMediaDurabilityError::invalidManifest()));
        co_return;
    }
    if (shouldStop()) {
        co_return;
    }
    MeetingStopCompletion completion;
    completion.jobID = job.jobID;
    completion.sessionID = job.sessionID;
    completion.meetingID = job.meetingID;
    completion.title = trimmedWhitespace(meeting->title).empty() ? "Meeting" : meeting->title;
    completion.calendarEventID = meeting->calendarEventID;
    completion.startTime = job.meetingStart;
    completion.endTime = job.endedAt;
    completion.rawTranscript = transcript;
    completion.savedRecordingPath = savedRecording;
    completion.selectedTemplateID = meeting->selectedTemplateID;
    completion.selectedTemplateName = meeting->selectedTemplateName;
    completion.selectedTemplateKind = meeting->selectedTemplateKind;
    completion.selectedTemplatePrompt = meeting->selectedTemplatePrompt;
    try {
        library_.completeRecoveredMeetingStopJob(completion, token, hooks_.now());
    } catch (...) {
        failureRule(std::current_exception());
        co_return;
    }
    scheduleRecoveredStopJobCleanup();
    Log::app().publicNotice("meeting_stop_job_recovered");
}

std::string MeetingStopRecoveryDriver::checkpointTranscript(std::int64_t meetingID)
{
    return trimmedWhitespace(library_.liveTranscriptCheckpointText(meetingID).value_or(""));
}

Task<std::string> MeetingStopRecoveryDriver::transcribeRecoveredStopJob(MeetingStopJob job, BackendOption backend,
                                                                       std::string language)
{
    std::vector<std::pair<std::string, std::string>> sections;
    for (const auto& [role, label] : {std::pair{Role::rawMic, "Microphone"}, std::pair{Role::systemAudio, "System Audio"}}) {
        const auto medium = std::find_if(job.media.begin(), job.media.end(), [&](const auto& row) { return row.role == role; });
        if (medium == job.media.end()) {
            continue;
        }
        if (!transcriber_) {
            throw transcriptionUnavailable();
        }
        Task<std::string> transcribing = transcriber_->transcribe(medium->targetPath, backend, language);
        const std::string text = trimmedWhitespace(FillerWordFilter::apply(co_await transcribing));
        if (!text.empty()) {
            sections.emplace_back(label, text);
        }
    }
    if (!sections.empty()) {
        co_return MeetingStopRecoveryTranscriptFormatter::format(sections);
    }
    co_return checkpointTranscript(job.meetingID);
}

Task<std::optional<std::string>> MeetingStopRecoveryDriver::recoveredSavedRecordingPath(MeetingStopJob job,
                                                                                       MeetingStopSaveDecision decision)
{
    if (decision == MeetingStopSaveDecision::discard) {
        co_return std::nullopt;
    }
    const MeetingStopJobMedia* source =
        preferredSavedRecordingSource(job.media, [](const MeetingStopJobMedia& row) { return row.role; });
    if (!source) {
        co_return std::nullopt;
    }
    if (!source->targetDevice || !source->targetInode) {
        throw MeetingStopMediaDurabilityError::invalidManifest();
    }
    const MeetingStopDurableFile file{
        {source->role, source->sourcePath, source->targetPath, source->byteCount, source->sha256, source->sourceDevice,
         source->sourceInode},
        {source->role, source->byteCount, source->sha256, *source->targetDevice, *source->targetInode}};
    const MeetingStopMediaDurabilityStore store = makeDurabilityStore_();
    const auto saved = std::make_shared<fs::path>();
    std::function<void()> copy = [store, file, saved, jobID = job.jobID] { *saved = store.prepareSavedRecording(file, jobID); };
    Task<void> work = onBackgroundPool(std::move(copy));
    co_await work;
    co_return saved->string();
}

// --- The claim heartbeat ---

Task<void> MeetingStopRecoveryDriver::heartbeatTask(std::weak_ptr<MeetingStopRecoveryDriver> weak, UUID taskID,
                                                    MeetingStopJobClaimToken token, std::int64_t generation)
{
    const auto retire = [&] {
        if (const auto self = weak.lock()) {
            self->retireMeetingStopRecoveryHeartbeat(taskID);
        }
    };
    if (isCancelled()) {
        retire();
        co_return;
    }
    std::exception_ptr failure;
    try {
        for (;;) {
            std::function<Task<void>(double)> sleeper;
            if (const auto self = weak.lock()) {
                sleeper = self->hooks_.sleep;
            } else {
                co_return;
            }
            Task<void> wait = sleeper(heartbeatSeconds);
            co_await wait;
            checkCancellation();
            const auto self = weak.lock();
            if (!self) {
                co_return;
            }
            if (self->admissionSealed_ || self->admissionGeneration_ != generation) {
                break;
            }
            self->library_.renewMeetingStopJobClaim(token, self->hooks_.now(), claimLeaseSeconds);
            if (isCancelled()) {
                break;
            }
        }
    } catch (const CancellationError&) {
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::app().publicError("meeting_stop_claim_renewal_failed");
        if (const auto self = weak.lock(); self && !self->admissionSealed_ && self->admissionGeneration_ == generation) {
            self->handleMeetingStopRecoveryDatabaseFailure(failure, DatabaseFailureContext::write);
        }
    }
    retire();
}

void MeetingStopRecoveryDriver::retireMeetingStopRecoveryHeartbeat(const UUID& taskID)
{
    disown(taskID);
    if (heartbeatTaskID_ == taskID) {
        heartbeatTask_.reset();
        heartbeatTaskID_.reset();
    }
}

// --- Clean-up after a completion ---

void MeetingStopRecoveryDriver::scheduleRecoveredStopJobCleanup()
{
    const UUID id = UUID::random();
    own(id, cleanupOwnerTask(weak_from_this(), id, admissionGeneration_));
}

Task<void> MeetingStopRecoveryDriver::cleanupOwnerTask(std::weak_ptr<MeetingStopRecoveryDriver> weak, UUID taskID,
                                                       std::int64_t generation)
{
    std::function<void()> cleanup;
    if (const auto self = weak.lock(); self && !isCancelled()) {
        const MeetingStopMediaDurabilityStore store = self->makeDurabilityStore_();
        DictationStore* library = &self->library_;
        cleanup = [store, library] { store.resumePromotingJobsInDatabase(*library, isLibraryFailure); };
    } else {
        if (self) {
            self->disown(taskID);
        }
        co_return;
    }
    std::exception_ptr failure;
    try {
        Task<void> work = onBackgroundPool(std::move(cleanup));
        co_await work;
    } catch (const CancellationError&) {
    } catch (...) {
        failure = std::current_exception();
    }
    const auto self = weak.lock();
    if (failure) {
        Log::app().publicError("meeting_stop_exact_cleanup_deferred");
        if (self && !self->admissionSealed_ && self->admissionGeneration_ == generation) {
            self->handleMeetingStopRecoveryDatabaseFailure(failure, DatabaseFailureContext::write);
        }
    }
    if (self) {
        self->disown(taskID);
    }
}

// --- The save decision ---

void MeetingStopRecoveryDriver::presentNextPendingMeetingStopDecisionIfPossible()
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    while (!admissionSealed_ && !promptOwnership_ && !pendingPromptJobIDs_.empty()) {
        const UUID jobID = pendingPromptJobIDs_.front();
        std::optional<MeetingStopJob> job;
        std::optional<MeetingRecord> meeting;
        try {
            job = library_.meetingStopJob(jobID);
            if (job) {
                meeting = library_.meeting(job->meetingID);
            }
        } catch (...) {
            if (!handleMeetingStopRecoveryDatabaseFailure(std::current_exception(), DatabaseFailureContext::read)) {
                Log::app().publicError("meeting_stop_prompt_load_deferred");
            }
            return;
        }
        if (!job || !meeting) {
            pendingPromptJobIDs_.erase(pendingPromptJobIDs_.begin());
            continue;
        }
        MeetingStopRecoveryPrompt prompt;
        prompt.id = UUID::random();
        prompt.messageText = "Finish recovering " + (meeting->title.empty() ? std::string("Meeting") : meeting->title) + "?";
        prompt.informativeText =
            job->transcriptionContext
                ? "Velloro recovered audio from an interrupted stop. Choose whether to keep a recording. Transcription "
                  "stays on this Mac; notes can be generated later."
                : "This is an older recovery record without a pinned transcription model. Save preserves the recovered "
                  "audio even if no transcript is available; Discard removes it.";
        prompt.buttons = {"Save Recording", "Discard Recording", "Later"};
        promptOwnership_ = PromptOwnership{prompt.id, admissionGeneration_, prompt};
        const std::weak_ptr<MeetingStopRecoveryDriver> weak = weak_from_this();
        auto completion = [weak, id = prompt.id, generation = admissionGeneration_, jobID](int response) {
            if (const auto self = weak.lock()) {
                self->answerPrompt(id, generation, jobID, response);
            }
        };
        if (presenter_ && presenter_->present(prompt, std::move(completion))) {
            return;
        }
        if (promptOwnership_ && promptOwnership_->id == prompt.id) {
            promptOwnership_.reset();
        }
        Log::app().publicNotice("meeting_stop_recovery_prompt_pending");
        return;
    }
}

void MeetingStopRecoveryDriver::answerPrompt(const UUID& presentationID, std::int64_t generation, const UUID& jobID, int response)
{
    if (admissionSealed_ || admissionGeneration_ != generation) {
        return;
    }
    if (!promptOwnership_ || promptOwnership_->id != presentationID || promptOwnership_->admissionGeneration != generation) {
        return;
    }
    promptOwnership_.reset();
    pendingPromptJobIDs_ = MeetingStopRecoveryPromptQueuePolicy::resolved(jobID, pendingPromptJobIDs_);
    if (response == MeetingStopRecoveryPrompt::saveResponse) {
        startMeetingStopRecoveryDecisionTask(jobID, MeetingStopSaveDecision::save, generation);
    } else if (response == MeetingStopRecoveryPrompt::discardResponse) {
        startMeetingStopRecoveryDecisionTask(jobID, MeetingStopSaveDecision::discard, generation);
    } else {
        presentNextPendingMeetingStopDecisionIfPossible();
    }
}

void MeetingStopRecoveryDriver::startMeetingStopRecoveryDecisionTask(const UUID& jobID, MeetingStopSaveDecision decision,
                                                                     std::int64_t admissionGeneration)
{
    if (admissionSealed_ || admissionGeneration_ != admissionGeneration) {
        return;
    }
    const UUID id = UUID::random();
    own(id, decisionTask(weak_from_this(), id, jobID, decision, admissionGeneration));
}

Task<void> MeetingStopRecoveryDriver::decisionTask(std::weak_ptr<MeetingStopRecoveryDriver> weak, UUID taskID, UUID jobID,
                                                   MeetingStopSaveDecision decision, std::int64_t generation)
{
    const auto self = weak.lock();
    if (!self) {
        co_return;
    }
    if (!self->admissionSealed_ && self->admissionGeneration_ == generation) {
        co_await self->recoverMeetingStopJob(jobID, decision);
    }
    if (!self->admissionSealed_ && self->admissionGeneration_ == generation) {
        self->presentNextPendingMeetingStopDecisionIfPossible();
        self->syncApplicationState();
    }
    self->disown(taskID);
}

void MeetingStopRecoveryDriver::applicationDidBecomeActive()
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    if (admissionSealed_) {
        return;
    }
    if (!pendingPromptJobIDs_.empty()) {
        presentNextPendingMeetingStopDecisionIfPossible();
    } else {
        resumeMeetingStopJobsAfterOperationalStartup();
    }
}

// --- Quit ---

void MeetingStopRecoveryDriver::sealMeetingStopRecoveryForApplicationTermination()
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    if (admissionSealed_) {
        return;
    }
    admissionSealed_ = true;
    ++admissionGeneration_;
    resetMeetingStopRecoveryPromptForApplicationTermination();
    passRequested_ = false;
    ++leaseRetryGeneration_;
    leaseRetryAt_.reset();
    for (const auto& [id, task] : ownedTasks_) {
        task.cancel();
    }
}

void MeetingStopRecoveryDriver::resetMeetingStopRecoveryPromptForApplicationTermination()
{
    if (!promptOwnership_) {
        return;
    }
    const MeetingStopRecoveryPrompt prompt = promptOwnership_->prompt;
    promptOwnership_.reset();
    if (presenter_) {
        presenter_->dismiss(prompt);
    }
}

Task<void> MeetingStopRecoveryDriver::drainMeetingStopRecoveryForApplicationTermination()
{
    sealMeetingStopRecoveryForApplicationTermination();
    passRequested_ = false;
    ++leaseRetryGeneration_;
    leaseRetryAt_.reset();
    const std::optional<UUID> pass = passTaskID_;
    const std::optional<UUID> heartbeat = heartbeatTaskID_;
    const std::optional<UUID> wakeUp = leaseRetryTaskID_;
    const std::map<UUID, Task<void>> tasks = ownedTasks_;
    for (const auto& [id, task] : tasks) {
        task.cancel();
    }
    for (const auto& [id, task] : tasks) {
        try {
            co_await task;
        } catch (...) {
            // Recovery tasks end without failing; a lost executor only means the task is gone.
        }
    }
    for (const auto& [id, task] : tasks) {
        ownedTasks_.erase(id);
    }
    if (passTaskID_ == pass) {
        passTask_.reset();
        passTaskID_.reset();
    }
    if (heartbeatTaskID_ == heartbeat) {
        heartbeatTask_.reset();
        heartbeatTaskID_.reset();
    }
    if (leaseRetryTaskID_ == wakeUp) {
        leaseRetryTask_.reset();
        leaseRetryTaskID_.reset();
    }
}

void MeetingStopRecoveryDriver::reopenMeetingStopRecoveryAfterApplicationTerminationAbort()
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    if (!admissionSealed_) {
        return;
    }
    ++admissionGeneration_;
    admissionSealed_ = false;
    passRequested_ = false;
    if (isDatabaseAvailable()) {
        resumeMeetingStopJobsAfterOperationalStartup();
    }
}

bool MeetingStopRecoveryDriver::hasSettledOwnersForApplicationTermination() const
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    return admissionSealed_ && !passTask_ && !heartbeatTask_ && !leaseRetryTask_ && !passRequested_ && !leaseRetryAt_ &&
           !promptOwnership_ && ownedTasks_.empty();
}

}  // namespace tandrel
