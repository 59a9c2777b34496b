#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/ActiveMeetingAudioWarning.hpp"
#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinatorEnvironment.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingSession.hpp"
#include "TandrelApp/MeetingRecording/MeetingResultPersisting.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingRecoveryMediaStore.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelApp/MeetingStopDurability/StopCheckpoint.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// The initial title of a meeting with where it came from.
struct MeetingInitialTitle {
    std::string text;
    MeetingInitialTitleSource source = MeetingInitialTitleSource::fallback;
};

// The one object every meeting recording flow passes through: it admits a start, creates the live
// row, prepares the model, starts and publishes the session, arms a stop on disk before it
// releases anything, runs the stop pipeline with one retry, hands the result to completed-meeting
// persistence and resolves the live row of a start or stop that failed. Main thread only; the
// stop pipeline runs on the background executor. Owned through a shared_ptr: its tasks hold it
// weakly until they first run.
class MeetingRecordingCoordinator : public std::enable_shared_from_this<MeetingRecordingCoordinator> {
public:
    static constexpr double systemAudioPermissionTimeoutSeconds = 12;

    // Asking for the system audio again when its capture could not be created (the process tap).
    struct SystemAudioRecovery {
        std::function<bool(std::exception_ptr)> isTapCreationFailure;
        std::function<Task<bool>(double timeoutSeconds)> requestSystemAudioAccess;
    };

    struct Dependencies {
        Executor& main;
        Executor& background;
        MeetingRecordingCoordinatorEnvironment& environment;
        std::shared_ptr<MeetingResultPersisting> persistence;
        std::function<std::shared_ptr<MeetingRecordingSession>(const MeetingRecordingSessionRequest&)> makeSession;
        // The store every stop of this installation arms with (support directory, owned root).
        std::function<MeetingStopMediaDurabilityStore()> makeDurabilityStore;
        std::filesystem::path recordingSupportDirectory;
        std::optional<SystemAudioRecovery> systemAudioRecovery{};
        // Drains the media deletion outbox while the caller holds the stop-recovery lease; none:
        // what a failed stop retired stays in the outbox for the next drain.
        std::function<void()> drainMediaDeletionOutboxAssumingRecoveryLeaseHeld{};
    };

    static std::shared_ptr<MeetingRecordingCoordinator> make(Dependencies dependencies);
    MeetingRecordingCoordinator(const MeetingRecordingCoordinator&) = delete;
    MeetingRecordingCoordinator& operator=(const MeetingRecordingCoordinator&) = delete;

    // --- State ---
    std::optional<std::int64_t> activeMeetingID() const { return activeMeetingID_; }
    std::optional<std::int64_t> meetingStartMeetingID() const { return meetingStartMeetingID_; }
    bool isRecording() const { return activeMeetingSession_ && activeMeetingSession_->isRecording(); }
    bool isPaused() const { return isRecording() && activeMeetingSession_->isPaused(); }
    bool isStartingMeetingRecording() const { return isStartingMeetingRecording_; }
    bool isStoppingMeetingRecording() const { return isStoppingMeetingRecording_; }
    int backgroundMeetingProcessingCount() const { return backgroundMeetingProcessingCount_; }
    const std::optional<std::string>& meetingStartStatus() const { return meetingStartStatus_; }
    // 0 to 1 while the model downloads or loads; none for an indeterminate step.
    const std::optional<double>& meetingStartProgress() const { return meetingStartProgress_; }
    // The engine as log lines name it: one of the known engines, else "unknown".
    static StaticText backendLogToken(const std::string& backendID);
    const std::set<UUID>& undurableMeetingStopSessionIDs() const { return undurableMeetingStopSessionIDs_; }
    const std::set<std::int64_t>& deferredMeetingStartFailureIDs() const { return deferredMeetingStartFailureIDs_; }
    std::optional<Date> activeSessionStartTime() const;
    // The microphone warning of the live meeting, for its banner.
    const std::optional<ActiveMeetingAudioWarning>& activeMeetingAudioWarning() const { return activeMeetingAudioWarning_; }
    // Replaces the warning with the one the state calls for; republishes only a change.
    void updateActiveMeetingAudioWarning(std::int64_t meetingID, MeetingMicHealthState state);
    // The warning text of a microphone state; none when the microphone is fine or not yet heard.
    static std::optional<std::string> microphoneWarning(MeetingMicHealthState state);
    // Every stop task in flight, for the quit to await.
    std::map<UUID, Task<void>> meetingFinalizationTasks() const { return meetingFinalizationTasks_; }
    std::optional<Task<void>> meetingStartTask() const { return meetingStartTask_; }

    // Asked by dictation before it arms, prepares, starts or toggles: true while a meeting start
    // prepares (its status is then the one to show); a recording meeting does not block dictation.
    bool blockDictationForMeetingActivityIfNeeded() const { return isStartingMeetingRecording_; }

    // --- Toggle, pause, resume ---
    void toggleMeetingRecording();
    void pauseMeetingRecording();
    void resumeMeetingRecording();

    // --- Start ---
    // True when the live row exists and the start task runs; a refusal changes nothing.
    bool startMeetingRecording(const MeetingInitialTitle& title, const std::optional<CalendarOccurrenceKey>& calendarEventID,
                               bool openDocument, std::optional<Date> endDate);
    // Cancels the start that prepares; audio already captured is stopped and kept instead.
    void cancelMeetingPreparation();
    // Opens a meeting's link without recording; only an https link is handed to the opener.
    void joinOnly(const std::string& meetingURL);

    // --- Stop ---
    void stopMeetingRecording(const std::string& reason);

    // --- Quit ---
    // Cancels a start that prepares, stops the meeting that records through its ordinary stop and
    // waits for every stop task; a stop that could not arm leaves the meeting recording.
    Task<void> settleForApplicationTermination();
    bool hasSettledForApplicationTermination() const {
        return !isRecording() && !isStartingMeetingRecording_ && meetingFinalizationTasks_.empty();
    }

    // --- Audio file import ---
    // An open import session holds the start slot, so no meeting starts beside it, and shows its
    // progress as the start status (none clears it).
    void holdStartSlotForAudioImport(bool held);
    void updateAudioImportStatus(std::optional<std::string> status) { updateMeetingStartStatus(std::move(status)); }

    // --- Failure resolution of a live row ---
    void resolveLiveMeetingAfterStartFailure(std::int64_t id);
    void resolveLiveMeetingAfterStopFailure(
        std::int64_t id, const std::optional<MeetingStopRecoverySnapshot>& recovery,
        const MeetingRecoveryMediaStore::FileOperations& fileOperations = MeetingRecoveryMediaStore::FileOperations::standard());

private:
    explicit MeetingRecordingCoordinator(Dependencies dependencies);

    void updateMeetingStartStatus(std::optional<std::string> status);
    // A model report of the start, dropped when any newer status was published since `generation`.
    void updateMeetingStartModelProgress(std::uint64_t generation, std::string status, std::optional<double> progress);
    bool isStartCurrent(std::int64_t meetingID) const;
    void checkStartCancellation(std::int64_t meetingID) const;
    static Task<void> runMeetingStart(std::weak_ptr<MeetingRecordingCoordinator> weak, MeetingInitialTitle title,
                                      std::optional<CalendarOccurrenceKey> calendarEventID, std::int64_t meetingID,
                                      BackendOption backend);
    Task<void> startMeetingRecordingWithSystemAudioRecovery(MeetingInitialTitle title,
                                                            std::optional<CalendarOccurrenceKey> calendarEventID,
                                                            std::int64_t meetingID, BackendOption backend);
    Task<MeetingStartPublicationDisposition> startAndPublishMeetingSession(std::shared_ptr<MeetingRecordingSession> session,
                                                                           std::int64_t meetingID, std::string title);
    MeetingStartPublicationDisposition publishStartingMeetingSession(const std::shared_ptr<MeetingRecordingSession>& session,
                                                                     std::int64_t meetingID, const std::string& title);
    void installMicrophoneWarnings(MeetingRecordingSession& session, std::int64_t meetingID);
    void clearAudioWarning(std::int64_t meetingID);
    void handleMeetingStartFailure(std::int64_t meetingID, std::exception_ptr error);
    void handleCancelledMeetingStart(std::int64_t meetingID);
    void finishMeetingStartAttempt(std::int64_t meetingID);
    void settleFailedStart(std::int64_t meetingID);

    void stopWithoutSession();
    void failArming(const std::shared_ptr<MeetingRecordingSession>& session, std::optional<std::int64_t> meetingID,
                    const MeetingStopMediaDurabilityStore& store);
    void reportArmingFailure();
    void releaseLiveMeeting(const std::shared_ptr<MeetingRecordingSession>& session, std::optional<std::int64_t> meetingID,
                            MeetingStopMediaArming arming, const MeetingStopMediaDurabilityStore& store);
    static Task<MeetingStopMediaPromotion> promoteHaltedMeetingMedia(std::weak_ptr<MeetingRecordingCoordinator> weak,
                                                                     std::weak_ptr<MeetingRecordingSession> session,
                                                                     std::int64_t meetingID, StopCheckpoint::HaltArtifacts halt,
                                                                     MeetingStopMediaArming arming);
    void requireMeetingFinalizationDatabase();
    static Task<void> runStopTask(std::weak_ptr<MeetingRecordingCoordinator> weak, UUID taskID,
                                  std::shared_ptr<MeetingRecordingSession> session, std::optional<std::int64_t> existingMeetingID);
    Task<bool> recordingSaveDecision(const MeetingSessionResult& result);
    void refreshIdleIndicator();

    Dependencies dependencies_;
    MeetingRecordingCoordinatorEnvironment& app_;

    std::shared_ptr<MeetingRecordingSession> activeMeetingSession_;
    std::shared_ptr<MeetingRecordingSession> startingMeetingSession_;
    std::optional<std::int64_t> activeMeetingID_;
    bool isStartingMeetingRecording_ = false;
    std::optional<std::string> meetingStartStatus_;
    std::optional<double> meetingStartProgress_;
    std::uint64_t meetingStartStatusGeneration_ = 0;
    bool isStoppingMeetingRecording_ = false;
    int backgroundMeetingProcessingCount_ = 0;
    std::set<UUID> undurableMeetingStopSessionIDs_;
    std::optional<Task<void>> meetingStartTask_;
    std::map<UUID, Task<void>> meetingFinalizationTasks_;
    std::optional<std::int64_t> meetingStartMeetingID_;
    std::set<std::int64_t> canceledMeetingStartIDs_;
    std::set<std::int64_t> deferredMeetingStartFailureIDs_;
    std::optional<CalendarOccurrenceKey> startingCalendarEventID_;
    std::optional<ActiveMeetingAudioWarning> activeMeetingAudioWarning_;
};

}  // namespace tandrel
