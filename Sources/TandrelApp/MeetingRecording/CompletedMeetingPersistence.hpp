#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "MeetingPolicyKit/Speakers/ActiveSpeakerUIEvent.hpp"
#include "MeetingPolicyKit/Speakers/KnownSpeakerProfile.hpp"
#include "TandrelApp/AppShell/DatabaseActionBoundary.hpp"
#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/LocalAPI/LocalAPIContracts.hpp"
#include "TandrelApp/MeetingRecording/MeetingResultPersisting.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionFileOperations.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingRecoveryMediaStore.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"

namespace tandrel {

class DictationStore;

// What completed-meeting persistence needs of the application and of the coordinator's live
// caches. Main thread only. An empty optional callback means the facility does not exist here.
struct CompletedMeetingPersistenceHost {
    // False when the library refuses work of that kind (it has logged why).
    std::function<bool(DatabaseActionBoundary)> requireDatabaseAvailable;
    // Throws DatabaseUnavailableError while meeting finalisation must wait for the library.
    std::function<void()> requireMeetingFinalizationDatabase;
    std::function<void(DatabaseUnavailableReasonCode)> transitionDatabaseUnavailable;
    std::function<AppConfig()> config;
    // The live title of a meeting: the cached one, else the stored row's.
    std::function<std::optional<std::string>(std::int64_t)> liveMeetingTitle;
    std::function<void(std::int64_t)> forgetLiveMeetingTitle;
    // Manual notes typed during the meeting and not yet known to be stored.
    std::function<std::optional<std::string>(std::int64_t)> cachedManualNotes;
    std::function<void(std::int64_t)> clearCachedManualNotes;
    // Optional: the user's meeting hook for a completed meeting, started in the background.
    std::function<void(std::int64_t meetingID, Date completedAt, const AppConfig&)> dispatchCompletedMeetingHook;
    // Optional: one event on the local API's event stream.
    std::function<void(const LocalAPILifecycleEvent&)> publishEvent;
    // Optional: set only for development builds, which announce each committed meeting.
    std::function<void()> postDevelopmentMeetingCompletion;
    // Optional: audio that voice-note recovery still references (throws when it cannot tell).
    std::function<std::set<std::string>()> referencedVoiceNoteAudioPaths;
};

// Turns a stopped meeting into the completed meeting in the library: completes its stop job in the
// same transaction (or, without one, promotes its audio into the recovery folder and writes the
// row), keeps or releases its recording, stores its speakers, then runs the meeting hook and
// announces the notes. Main thread only; file copies and the clean-up of a completed stop job run
// on the background pool.
class CompletedMeetingPersistence final : public MeetingResultPersisting {
public:
    struct Dependencies {
        Executor& main;
        DictationStore& library;
        // The stop path's store: support directory, owned-artifact root and boundary hook.
        std::function<MeetingStopMediaDurabilityStore()> makeDurabilityStore;
        // The voice-sample folder ("speaker-samples" in the support directory).
        std::filesystem::path speakerSamplesDirectory;
        CompletedMeetingPersistenceHost host;
    };

    // What the media attachment of the direct path did.
    struct RecordingAttachmentOutcome {
        std::optional<MeetingLifecycleError> recordingError;
        // Set exactly when `recordingError` is: the recovery media stay on the meeting.
        bool keepsRecoveryMedia = false;
    };

    explicit CompletedMeetingPersistence(Dependencies dependencies);

    // --- MeetingResultPersisting ---
    Task<std::optional<std::filesystem::path>> prepareStopJobSavedRecording(const MeetingSessionResult& result,
                                                                           bool shouldSave) override;
    Task<CompletedMeetingPersistenceResult> persistCompletedMeetingResultAndDispatchHook(
        const MeetingSessionResult& result, std::optional<std::int64_t> existingMeetingID,
        std::optional<bool> recordingSaveDecision,
        std::optional<std::filesystem::path> preparedStopJobSavedRecordingURL) override;

    // --- The library writes ---
    CompletedMeetingPersistenceResult persistCompletedMeetingResult(
        const MeetingSessionResult& result, std::optional<std::int64_t> existingMeetingID,
        std::optional<bool> recordingSaveDecision,
        const std::optional<std::filesystem::path>& preparedStopJobSavedRecordingURL,
        const MeetingRecoveryMediaStore::FileOperations& fileOperations = MeetingRecoveryMediaStore::FileOperations::standard());
    // Completes the meeting row and its stop job in one library transaction, then settles the live
    // caches and the speakers and starts the clean-up of the promoted sources.
    CompletedMeetingPersistenceResult persistCompletedStopJobResult(
        const MeetingSessionResult& result, const MeetingStopMediaPromotion& promotion,
        std::optional<std::int64_t> existingMeetingID, std::optional<bool> recordingSaveDecision,
        const std::optional<std::filesystem::path>& preparedSavedRecordingURL);
    // A title the user typed during the meeting wins over the generated one.
    std::string completedLiveMeetingTitle(const MeetingSessionResult& result, std::int64_t existingMeetingID);

    // --- Media of the direct path ---
    RecordingAttachmentOutcome attachSavedMeetingRecordingIfNeeded(const MeetingSessionResult& result,
                                                                   std::int64_t meetingID,
                                                                   const std::optional<std::filesystem::path>& retainedSourceURL,
                                                                   std::exception_ptr recoveryPromotionError,
                                                                   std::optional<bool> saveDecision);
    void releaseTemporaryMeetingAudioFiles(std::int64_t meetingID, const MeetingRecoveryMediaPromotion& promotion);
    // Takes the stop-recovery lease, drains the deletion outbox, lets the lease go; a failure is
    // logged and the deletions stay queued.
    void drainMeetingMediaDeletionOutboxUnderRecoveryLease();

    // --- Speakers (none of them fails the completion) ---
    void persistSpeakerOutcomes(std::int64_t meetingID, const std::vector<MeetingSpeakerOutcome>& speakers,
                                const std::optional<std::vector<float>>& ownerVoiceEmbedding,
                                double ownerVoiceSpeechSeconds, bool biometricPersistenceAllowed);
    void persistActiveSpeakerEvents(std::int64_t meetingID, const std::vector<ActiveSpeakerUIEvent>& events);
    void adoptAutoSpeakerSampleClips(const MeetingSessionResult& result, std::int64_t meetingID);
    void publishSpeakersIdentified(const MeetingSessionResult& result, std::int64_t meetingID);
    std::optional<std::vector<KnownSpeakerProfile>> loadSpeakerProfilesForMeetingStop();

    // Waits for the clean-up tasks started so far (quit and tests).
    Task<void> awaitStopJobMediaCleanups();

private:
    void scheduleCompletedStopJobMediaCleanup(const MeetingStopMediaPromotion& promotion);
    void releaseLiveCaches(std::int64_t meetingID);
    bool hasPersistedMeetingManualNotes(std::int64_t meetingID, const std::string& notes);
    bool libraryAllowsMeetingWork();
    void requireMeetingFinalizationDatabase();
    // Classifies a library error; a resulting reason makes the library unavailable.
    void classify(const std::exception_ptr& error, DatabaseFailureContext context);
    std::filesystem::path recordingSupportDirectory() const;
    void persistSpeakerSteps(const MeetingSessionResult& result, std::int64_t meetingID);

    Dependencies dependencies_;
    std::vector<Task<void>> cleanups_;
};

}  // namespace tandrel
