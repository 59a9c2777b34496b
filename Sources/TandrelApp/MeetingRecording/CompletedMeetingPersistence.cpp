#include "TandrelApp/MeetingRecording/CompletedMeetingPersistence.hpp"

#include <algorithm>
#include <utility>

#include "Concurrency/BackgroundPool.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionOutboxFileStore.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopSavedRecordingSource.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

Task<fs::path> copySavedRecording(MeetingStopMediaDurabilityStore store, MeetingStopDurableFile file, UUID jobID)
{
    co_await BackgroundPool::shared().schedule();
    co_return store.prepareSavedRecording(file, jobID);
}

Task<std::optional<fs::path>> prepareSavedCopy(MeetingStopMediaDurabilityStore store,
                                               std::shared_ptr<const MeetingStopMediaPromotion> promotion)
{
    const MeetingStopDurableFile* file =
        preferredSavedRecordingSource(promotion->files, [](const MeetingStopDurableFile& item) { return item.seed.role; });
    if (!file) {
        throw MeetingStopMediaDurabilityError::invalidManifest();
    }
    std::exception_ptr failure;
    fs::path saved;
    try {
        Task<fs::path> copy = copySavedRecording(std::move(store), *file, promotion->arming.jobID);
        saved = co_await copy;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        throw MeetingLifecycleError(MeetingLifecycleError::Case::failedToSaveRecording, failure);
    }
    co_return saved;
}

// The promoted temporary sources go once the library holds the completed job; until then, or when
// anything does not prove out, they stay for stop-job recovery.
Task<void> cleanUpCompletedStopJob(MeetingStopMediaDurabilityStore store, MeetingStopMediaPromotion promotion,
                                   DictationStore* library)
{
    co_await BackgroundPool::shared().schedule();
    try {
        const MeetingStopJobLease jobLease = MeetingStopJobLease::acquire(store.supportDirectory, promotion.arming.jobID);
        const MeetingStopRecoveryLease recoveryLease = MeetingStopRecoveryLease::acquire(store.supportDirectory);
        const MeetingStopJob job = library->completedMeetingStopJobForCleanup(promotion.arming.jobID);
        promotion.validateCompletedCleanupJob(job);
        promotion.removeExactMediaAfterCompletion(store.trustedTemporaryRoot, store);
    } catch (...) {
        Log::app().publicError("meeting_stop_exact_cleanup_deferred");
    }
}

MeetingWriteValues writeValues(const MeetingSessionResult& result, std::string title,
                               const MeetingRecoveryMediaPromotion& promotion)
{
    const auto pathOf = [](const std::optional<fs::path>& url) -> std::optional<std::string> {
        return url ? std::optional<std::string>(url->string()) : std::nullopt;
    };
    MeetingWriteValues values;
    values.title = std::move(title);
    if (result.calendarEventID) {
        values.calendarEventID = result.calendarEventID->raw();
    }
    values.startTime = result.startTime;
    values.endTime = result.endTime;
    values.rawTranscript = result.rawTranscript;
    values.formattedNotes = result.formattedNotes;
    values.micAudioPath = pathOf(promotion.micURL);
    values.systemAudioPath = pathOf(promotion.systemURL);
    values.savedRecordingPath = pathOf(promotion.retainedURL);
    values.selectedTemplateID = result.templateSnapshot.id;
    values.selectedTemplateName = result.templateSnapshot.name;
    values.selectedTemplateKind = result.templateSnapshot.kind;
    values.selectedTemplatePrompt = result.templateSnapshot.prompt;
    return values;
}

void rollBackPromotion(const MeetingRecoveryMediaPromotion& promotion)
{
    MeetingRecoveryMediaPromotion::removeFiles(promotion.createdURLs, "failed_to_rollback_promoted_meeting_recovery_media");
    promotion.removeCreatedDirectoryIfEmpty();
}

}  // namespace

CompletedMeetingPersistence::CompletedMeetingPersistence(Dependencies dependencies)
    : dependencies_(std::move(dependencies))
{
}

// --- Library guards ---

bool CompletedMeetingPersistence::libraryAllowsMeetingWork()
{
    return dependencies_.host.requireDatabaseAvailable(DatabaseActionBoundary::meeting);
}

void CompletedMeetingPersistence::requireMeetingFinalizationDatabase()
{
    dependencies_.host.requireMeetingFinalizationDatabase();
}

void CompletedMeetingPersistence::classify(const std::exception_ptr& error, DatabaseFailureContext context)
{
    if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(error, context)) {
        dependencies_.host.transitionDatabaseUnavailable(*reason);
    }
}

fs::path CompletedMeetingPersistence::recordingSupportDirectory() const
{
    return dependencies_.makeDurabilityStore().supportDirectory;
}

// --- The stop task's entry points ---

Task<std::optional<fs::path>> CompletedMeetingPersistence::prepareStopJobSavedRecording(const MeetingSessionResult& result,
                                                                                       bool shouldSave)
{
    if (!shouldSave || !result.stopMediaPromotion) {
        return []() -> Task<std::optional<fs::path>> { co_return std::nullopt; }();
    }
    // The copy works from values of its own: the caller's result may be gone when it runs.
    return prepareSavedCopy(dependencies_.makeDurabilityStore(), result.stopMediaPromotion);
}

Task<CompletedMeetingPersistenceResult> CompletedMeetingPersistence::persistCompletedMeetingResultAndDispatchHook(
    const MeetingSessionResult& result, std::optional<std::int64_t> existingMeetingID,
    std::optional<bool> recordingSaveDecision, std::optional<fs::path> preparedStopJobSavedRecordingURL)
{
    // Everything here is synchronous on the main thread; the task only carries the outcome.
    CompletedMeetingPersistenceResult persisted;
    std::exception_ptr failure;
    try {
        requireMeetingFinalizationDatabase();
        persisted = persistCompletedMeetingResult(result, existingMeetingID, recordingSaveDecision,
                                                  preparedStopJobSavedRecordingURL);
        const bool stopJobPath = result.stopMediaPromotion != nullptr;
        std::optional<std::string> eventTitle;
        if (!result.formattedNotes.empty()) {
            eventTitle = result.title;
            if (!stopJobPath) {
                try {
                    if (const std::optional<MeetingRecord> stored = dependencies_.library.meeting(persisted.meetingID)) {
                        eventTitle = stored->title;
                    }
                } catch (...) {
                    classify(std::current_exception(), DatabaseFailureContext::read);
                    throw;
                }
            }
        }
        if (!stopJobPath) {
            requireMeetingFinalizationDatabase();
        }
        if (dependencies_.host.dispatchCompletedMeetingHook) {
            dependencies_.host.dispatchCompletedMeetingHook(persisted.meetingID, result.endTime, dependencies_.host.config());
        }
        if (eventTitle && dependencies_.host.publishEvent) {
            dependencies_.host.publishEvent(
                LocalAPILifecycleEvent{LocalAPILifecycleEvent::NotesReady{persisted.meetingID, *eventTitle}});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    return [](CompletedMeetingPersistenceResult value, std::exception_ptr error) -> Task<CompletedMeetingPersistenceResult> {
        if (error) {
            std::rethrow_exception(error);
        }
        co_return value;
    }(std::move(persisted), failure);
}

// --- The library writes ---

CompletedMeetingPersistenceResult CompletedMeetingPersistence::persistCompletedMeetingResult(
    const MeetingSessionResult& result, std::optional<std::int64_t> existingMeetingID,
    std::optional<bool> recordingSaveDecision, const std::optional<fs::path>& preparedStopJobSavedRecordingURL,
    const MeetingRecoveryMediaStore::FileOperations& fileOperations)
{
    requireMeetingFinalizationDatabase();
    if (result.stopMediaPromotion) {
        return persistCompletedStopJobResult(result, *result.stopMediaPromotion, existingMeetingID, recordingSaveDecision,
                                             preparedStopJobSavedRecordingURL);
    }

    // The direct path: the audio goes into the recovery folder first, so that the row never names
    // a temporary file.
    const MeetingStopMediaDurabilityStore durability = dependencies_.makeDurabilityStore();
    const std::string folderName = existingMeetingID ? std::to_string(*existingMeetingID)
                                                     : "pending-" + UUID::random().uppercaseText();
    const MeetingRecoveryMediaPromotion promotion =
        MeetingRecoveryMediaStore::promote(folderName, result.rawMicRecordingURL, result.systemRecordingURL,
                                           result.retainedRecordingURL, durability.supportDirectory, fileOperations);

    MeetingMediaDeletionSnapshot retired = MeetingMediaDeletionSnapshot::empty();
    if (const std::set<std::string> sources = promotion.retiredOriginalSourcePaths(); !sources.empty()) {
        try {
            const MeetingMediaDeletionOutboxFileStore files(durability.supportDirectory, durability.trustedTemporaryRoot,
                                                            promotion.temporarySourceRoots(), {}, {});
            retired = files.captureSnapshot(sources);
        } catch (...) {
            rollBackPromotion(promotion);
            throw;
        }
    }

    std::int64_t meetingID = 0;
    try {
        if (!existingMeetingID) {
            meetingID = dependencies_.library.insertMeeting(writeValues(result, result.title, promotion),
                                                            MeetingSource::meeting, retired);
        } else {
            std::string title = completedLiveMeetingTitle(result, *existingMeetingID);
            requireMeetingFinalizationDatabase();
            dependencies_.library.completeLiveMeeting(*existingMeetingID, writeValues(result, std::move(title), promotion),
                                                      retired);
            meetingID = *existingMeetingID;
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        rollBackPromotion(promotion);
        classify(error, DatabaseFailureContext::write);
        throw;
    }
    if (existingMeetingID) {
        releaseLiveCaches(meetingID);
    }

    requireMeetingFinalizationDatabase();
    const RecordingAttachmentOutcome outcome = attachSavedMeetingRecordingIfNeeded(
        result, meetingID, promotion.retainedURL, promotion.promotionError, recordingSaveDecision);
    requireMeetingFinalizationDatabase();
    if (outcome.keepsRecoveryMedia) {
        // The row keeps its recovery copies; only what is already queued is deleted.
        drainMeetingMediaDeletionOutboxUnderRecoveryLease();
    } else {
        releaseTemporaryMeetingAudioFiles(meetingID, promotion);
    }
    requireMeetingFinalizationDatabase();
    if (dependencies_.host.postDevelopmentMeetingCompletion) {
        dependencies_.host.postDevelopmentMeetingCompletion();
    }
    if (libraryAllowsMeetingWork()) {
        persistSpeakerSteps(result, meetingID);
    }
    requireMeetingFinalizationDatabase();
    publishSpeakersIdentified(result, meetingID);
    return {meetingID, outcome.recordingError};
}

CompletedMeetingPersistenceResult CompletedMeetingPersistence::persistCompletedStopJobResult(
    const MeetingSessionResult& result, const MeetingStopMediaPromotion& promotion,
    std::optional<std::int64_t> existingMeetingID, std::optional<bool> recordingSaveDecision,
    const std::optional<fs::path>& preparedSavedRecordingURL)
{
    if (!existingMeetingID || *existingMeetingID != promotion.arming.meetingID || !recordingSaveDecision) {
        throw MeetingStopMediaDurabilityError::invalidManifest();
    }
    const std::int64_t meetingID = *existingMeetingID;
    requireMeetingFinalizationDatabase();
    if (preparedSavedRecordingURL.has_value() != *recordingSaveDecision) {
        throw MeetingStopMediaDurabilityError::invalidManifest();
    }
    MeetingStopCompletion completion;
    completion.jobID = promotion.arming.jobID;
    completion.sessionID = promotion.arming.sessionID;
    completion.meetingID = meetingID;
    completion.title = completedLiveMeetingTitle(result, meetingID);
    if (result.calendarEventID) {
        completion.calendarEventID = result.calendarEventID->raw();
    }
    completion.startTime = result.startTime;
    completion.endTime = result.endTime;
    completion.rawTranscript = result.rawTranscript;
    completion.formattedNotes = result.formattedNotes;
    if (preparedSavedRecordingURL) {
        completion.savedRecordingPath = preparedSavedRecordingURL->string();
    }
    completion.selectedTemplateID = result.templateSnapshot.id;
    completion.selectedTemplateName = result.templateSnapshot.name;
    completion.selectedTemplateKind = result.templateSnapshot.kind;
    completion.selectedTemplatePrompt = result.templateSnapshot.prompt;
    try {
        requireMeetingFinalizationDatabase();
        // The meeting and its stop job complete together; until this commits the job stays ready
        // with its manifests and media, for stop-job recovery.
        dependencies_.library.completeLiveMeetingFromStopJob(completion);
    } catch (...) {
        classify(std::current_exception(), DatabaseFailureContext::write);
        throw;
    }
    if (dependencies_.host.postDevelopmentMeetingCompletion) {
        dependencies_.host.postDevelopmentMeetingCompletion();
    }
    releaseLiveCaches(meetingID);
    if (libraryAllowsMeetingWork()) {
        persistSpeakerSteps(result, meetingID);
    }
    publishSpeakersIdentified(result, meetingID);
    scheduleCompletedStopJobMediaCleanup(promotion);

    CompletedMeetingPersistenceResult persisted{meetingID, std::nullopt};
    if (*recordingSaveDecision && result.retainedRecordingError) {
        persisted.recordingError.emplace(MeetingLifecycleError::Case::failedToSaveRecording, result.retainedRecordingError);
    }
    return persisted;
}

std::string CompletedMeetingPersistence::completedLiveMeetingTitle(const MeetingSessionResult& result,
                                                                   std::int64_t existingMeetingID)
{
    std::optional<std::string> live;
    if (dependencies_.host.liveMeetingTitle) {
        live = dependencies_.host.liveMeetingTitle(existingMeetingID);
    } else {
        try {
            if (const auto stored = dependencies_.library.meeting(existingMeetingID)) {
                live = stored->title;
            }
        } catch (...) {
            classify(std::current_exception(), DatabaseFailureContext::read);
        }
    }
    if (!live) {
        return result.title;
    }
    std::string trimmed = trimmedWhitespace(*live);
    if (trimmed.empty() || trimmed == trimmedWhitespace(result.originalTitle)) {
        return result.title;
    }
    return trimmed;
}

void CompletedMeetingPersistence::releaseLiveCaches(std::int64_t meetingID)
{
    const CompletedMeetingPersistenceHost& host = dependencies_.host;
    if (host.clearCachedManualNotes) {
        const std::optional<std::string> cached =
            host.cachedManualNotes ? host.cachedManualNotes(meetingID) : std::nullopt;
        // Notes the library does not hold yet stay cached, so that they are written later.
        if (!cached || hasPersistedMeetingManualNotes(meetingID, *cached)) {
            host.clearCachedManualNotes(meetingID);
        }
    }
    if (host.forgetLiveMeetingTitle) {
        host.forgetLiveMeetingTitle(meetingID);
    }
}

bool CompletedMeetingPersistence::hasPersistedMeetingManualNotes(std::int64_t meetingID, const std::string& notes)
{
    try {
        const std::optional<MeetingRecord> stored = dependencies_.library.meeting(meetingID);
        return stored && stored->manualNotes == notes;
    } catch (...) {
        classify(std::current_exception(), DatabaseFailureContext::read);
        return false;
    }
}

void CompletedMeetingPersistence::persistSpeakerSteps(const MeetingSessionResult& result, std::int64_t meetingID)
{
    persistSpeakerOutcomes(meetingID, result.speakers, result.ownerVoiceEmbedding, result.ownerVoiceSpeechSeconds,
                           result.speakerIdentityPersistenceAllowed);
    persistActiveSpeakerEvents(meetingID, result.activeSpeakerEvents);
    adoptAutoSpeakerSampleClips(result, meetingID);
}

// --- Clean-up of a completed stop job ---

void CompletedMeetingPersistence::scheduleCompletedStopJobMediaCleanup(const MeetingStopMediaPromotion& promotion)
{
    std::erase_if(cleanups_, [](const Task<void>& task) { return task.isDone(); });
    Task<void> cleanup = cleanUpCompletedStopJob(dependencies_.makeDurabilityStore(), promotion, &dependencies_.library);
    cleanup.startDetached(dependencies_.main);
    cleanups_.push_back(std::move(cleanup));
}

Task<void> CompletedMeetingPersistence::awaitStopJobMediaCleanups()
{
    const std::vector<Task<void>> running = cleanups_;
    for (const Task<void>& task : running) {
        co_await task;
    }
}

}  // namespace tandrel
