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

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/SequenceChecker.hpp"
#include "Concurrency/Task.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopTracker.hpp"
#include "TandrelApp/AppShell/HotkeyMonitor.hpp"
#include "TandrelApp/AppShell/ActiveMeetingAudioWarning.hpp"
#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"
#include "TandrelApp/Configuration/MeetingMode.hpp"
#include "TandrelApp/MeetingDetection/MeetingDetectionEvaluationContext.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinatorEnvironment.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingSavePromptRegistry.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingSession.hpp"
#include "TandrelApp/MeetingRecording/MeetingResultPersisting.hpp"
#include "TandrelApp/MeetingSession/LiveTranscriptProjection.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingRecoveryMediaStore.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelApp/MeetingStopDurability/StopCheckpoint.hpp"
#include "TandrelApp/Templates/MeetingTemplateSnapshot.hpp"
#include "TandrelCore/Foundation/UUID.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

namespace tandrel {

// What a discard does with the live row: no choice was offered (the row's notes decide), the
// notes box was left off (the meeting stays as a note-only meeting), or it was on (the meeting is
// deleted with its notes).
enum class MeetingDiscardResolution { discardRecording, keepManualNotes, deleteDraft };

// The initial title of a meeting with where it came from.
struct MeetingInitialTitle {
    std::string text;
    MeetingInitialTitleSource source = MeetingInitialTitleSource::fallback;
};

// What the synchronous start decided for the start task: the scheduled end, where the meeting
// was detected, the meeting mode's summary engine and the template frozen on the meeting.
struct MeetingStartChoices {
    std::optional<Date> endDate;
    std::optional<MeetingAutoStopSource> contextSource;
    std::optional<std::string> summaryBackendOverride;
    std::string templateID;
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
        // The timers of the main thread's waits (the throttled writes of live notes, the discard
        // confirmation's wait for a window, the meeting hotkey) and the time of automatic stop.
        Clock& clock;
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
        // The meeting hotkey's key events; none: no meeting hotkey.
        std::shared_ptr<HotkeyEventSource> hotkeySource{};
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
    // The main window's record button: a meeting titled "Meeting" whose document opens; then, as
    // when one already records or stops, the main window on its meetings tab. Refused while the
    // library is unavailable; nothing while another start is in progress.
    void startQuickNoteMeeting();
    void pauseMeetingRecording();
    void resumeMeetingRecording();

    // --- Start ---
    // True when the live row exists and the start task runs; a refusal changes nothing. Without
    // an auto-stop source the recently detected meeting is the one whose end stops the recording.
    bool startMeetingRecording(const MeetingInitialTitle& title, const std::optional<CalendarOccurrenceKey>& calendarEventID,
                               bool openDocument, std::optional<Date> endDate,
                               std::optional<MeetingAutoStopSource> autoStopSource = std::nullopt);
    // When no installed speech model can transcribe a meeting: what a start says about the chosen
    // engine and how to install its model. None when a start may go ahead.
    std::optional<std::string> missingTranscriptionModelMessage();
    // Cancels the start that prepares; audio already captured is stopped and kept instead.
    void cancelMeetingPreparation();
    // Opens a meeting's link without recording; only an https link is handed to the opener.
    void joinOnly(const std::string& meetingURL);

    // --- Stop ---
    void stopMeetingRecording(const std::string& reason);

    // --- Meeting hotkey ---
    // Follows the settings: listens for the meeting hotkey while it is switched on and takes no
    // keys of the dictation or the enabled computer-use hotkey; stops listening otherwise.
    void startMeetingRecordingHotkeyMonitorIfNeeded();
    HotkeyMonitor* hotkeyMonitor() { return hotkeyMonitor_.get(); }

    // --- Start templates and the scheduled-meeting hand-over ---
    // The template frozen on a new meeting: the occurrence's scheduled choice, then the mode's,
    // then the settings' default.
    MeetingTemplateSnapshot startTemplate(const std::optional<CalendarOccurrenceKey>& calendarEventID,
                                          const std::optional<MeetingMode>& matchedMode) const;
    // The mode's engine when it names a downloaded one; none keeps the settings' engine.
    std::optional<BackendOption> modeTranscriptionOverride(const std::optional<MeetingMode>& mode) const;

    // --- Automatic stop ---
    static constexpr double meetingAutoStopSpeechVetoWindow = 60;
    static constexpr double meetingAutoStopSpeechVetoLimit = 900;
    static constexpr double meetingAutoStopFastSpeechVetoWindow = 3;
    static constexpr double meetingAutoStopFastSpeechVetoLimit = 60;
    void armMeetingAutoStop(std::optional<MeetingAutoStopSource> source);
    void disarmMeetingAutoStop();
    // One detection pass's observation: idle bookkeeping, or the armed meeting's end.
    void handleMeetingActivityCandidate(const MeetingActivityObservation& observation);
    const MeetingAutoStopTracker& activeMeetingAutoStop() const { return activeMeetingAutoStop_; }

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
    // True once the row is failed and points at the kept copies.
    bool resolveLiveMeetingAfterStopFailure(
        std::int64_t id, const std::optional<MeetingStopRecoverySnapshot>& recovery,
        const MeetingRecoveryMediaStore::FileOperations& fileOperations = MeetingRecoveryMediaStore::FileOperations::standard());

    // --- Live meeting editing: the newest title and notes of a live meeting, held until stored ---
    static constexpr double liveManualNotesPersistInterval = 0.75;
    // True when the title is stored; a failed write keeps it cached, a refused one caches nothing.
    bool updateMeetingTitle(std::int64_t id, const std::string& title);
    void flushCachedMeetingTitle(std::int64_t id);
    // The cached title, else the stored one; none without either.
    std::optional<std::string> liveMeetingTitle(std::int64_t id);
    // Another writer stored the meeting's title.
    void forgetLiveMeetingTitle(std::int64_t id) { liveMeetingTitleCache_.erase(id); }
    // Every change of the notes text; written at once or, within the throttle, a little later.
    void cacheMeetingManualNotes(std::int64_t id, const std::string& notes);
    std::optional<std::string> cachedMeetingManualNotes(std::int64_t id) const;
    void flushCachedMeetingManualNotes(std::int64_t id, bool sync);
    void persistCachedMeetingManualNotes(std::int64_t id, const std::string& notes, bool sync);
    bool hasPersistedMeetingManualNotes(std::int64_t id, const std::string& notes);
    // The cached notes, else the stored ones, else the empty string.
    std::string manualNotesForLiveMeeting(std::int64_t id);
    void clearCachedMeetingManualNotes(std::int64_t id);
    void clearAllCachedMeetingManualNotes();
    // Every end of a live meeting calls this first: the cached notes and title are written now.
    void flushLiveMeetingEdits(std::int64_t meetingID);
    // Once the row is finished, failed or note-only: its cached notes are dropped only when the
    // library is known to hold exactly them, or when none are cached.
    void releaseCachedMeetingManualNotes(std::int64_t meetingID);
    // The library is back: notes and titles cached while it was gone (or whose write failed) are
    // written.
    void flushCachedLiveEditsAfterDatabaseRecovery();
    // The quit: no deferred write is left pending and every cached title and notes text is written.
    void checkpointCachedEditsForApplicationTermination();
    // The stage word of the stop that processes in the background.
    void setMeetingProcessingStage(MeetingProcessingStage stage);
    static std::string meetingProcessingStageWord(MeetingProcessingStage stage);

    // --- Live transcript: checkpoint rows for a crash, and the text the live view shows ---
    const LiveTranscriptProjection& liveTranscriptProjection() const { return liveTranscriptProjection_; }
    // One live chunk of `owner`'s session; `liveTranscriptStart` is when that session started.
    void persistLiveTranscriptCheckpoint(std::int64_t meetingID, const LiveTranscriptProjectionOwner& owner,
                                         Date liveTranscriptStart, const LiveTranscriptChunk& chunk);
    void clearLiveTranscriptProjection(const LiveTranscriptProjectionOwner& owner);
    // Whatever session of the meeting owns the projection; the shown text goes in any case.
    void clearLiveTranscriptProjection(std::int64_t meetingID);

    // --- Library outage ---
    // The library became unavailable: no deferred notes write stays pending (the notes stay cached).
    void cancelDeferredDatabaseWritesForOutage();
    // The entry services stop: a recording meeting goes on; a start whose capture has not
    // committed is cancelled, one that committed is published and stopped by its start.
    void suspendForDatabaseOutage();
    // The library is open again: each failed start it could not record is written, with its
    // cached title and notes; the first library error is thrown and leaves the rest deferred.
    void reconcileDeferredMeetingStartFailuresAfterDatabaseRecovery();
    // Throws DatabaseUnavailableError with the library's reason while finalisation must wait.
    void requireMeetingFinalizationDatabase();

    // --- Discard ---
    // Asks before discarding the live meeting; refused with an alert while a durable stop may own it.
    void discardMeetingWithConfirmation();
    // False while a stop runs, is armed or has an unknown durable state.
    bool activeMeetingDiscardIsSafe() const;
    // Ends capture without a transcript, drops the audio and resolves the live row; false when refused.
    bool discardMeetingRecordingIfSafe(MeetingDiscardResolution resolution);

    // --- Save prompts and alerts ---
    // Whether a stopped meeting's merged recording is saved: by the policy the stop was armed with.
    Task<bool> recordingSaveDecision(const MeetingSessionResult& result);
    // The save questions the quit seals and reopens.
    MeetingRecordingSavePromptRegistry& recordingSavePrompts() { return recordingSavePrompts_; }
    void presentMeetingStartFailureAlert(const std::exception_ptr& error);
    // Shows a saved recording in the file manager; a file gone from disk gets an alert instead.
    void revealMeetingRecordingInFinder(const std::string& path);

private:
    explicit MeetingRecordingCoordinator(Dependencies dependencies);

    // A deferred notes write: its timer, and the serial that tells a fired timer from a cancelled one.
    struct LiveManualNotesPersistWorkItem {
        Clock::TimerId timer = 0;
        std::uint64_t serial = 0;
    };
    void scheduleCachedMeetingManualNotesPersistence(std::int64_t id);
    bool shouldPersistCachedMeetingManualNotesImmediately(std::int64_t id, const std::string& notes) const;
    void cancelLiveManualNotesPersistWorkItem(std::int64_t id);
    void cancelAllLiveManualNotesPersistWorkItems();
    // Every cached title and notes text, each pending deferred write replaced by its write now.
    void writeAllCachedLiveEdits();
    // Reads the meeting for a live reader; none when the library is unavailable, fails or lacks it.
    std::optional<MeetingRecord> readLiveMeeting(std::int64_t id);
    // The start of a new session: the projection and the shown text begin, and its chunks reach
    // the checkpoint on the main thread.
    void beginLiveTranscriptProjection(const std::shared_ptr<MeetingRecordingSession>& session, std::int64_t meetingID);
    static std::string renderLiveTranscript(const std::vector<LiveTranscriptProjectionLine>& lines);
    // The time of day of `start` plus `offset` seconds, as "HH:MM:SS" in the local time zone.
    static std::string liveTranscriptTimestampLabel(Date start, double offset);
    // The session's stage reports reach the menu only while this stop is the newest one counted.
    void installProcessingStageCallback(MeetingRecordingSession& session);

    void updateMeetingStartStatus(std::optional<std::string> status);
    // A model report of the start, dropped when any newer status was published since `generation`.
    void updateMeetingStartModelProgress(std::uint64_t generation, std::string status, std::optional<double> progress);
    bool isStartCurrent(std::int64_t meetingID) const;
    void checkStartCancellation(std::int64_t meetingID) const;
    static Task<void> runMeetingStart(std::weak_ptr<MeetingRecordingCoordinator> weak, MeetingInitialTitle title,
                                      std::optional<CalendarOccurrenceKey> calendarEventID, std::int64_t meetingID,
                                      BackendOption backend, MeetingStartChoices choices);
    Task<void> startMeetingRecordingWithSystemAudioRecovery(MeetingInitialTitle title,
                                                            std::optional<CalendarOccurrenceKey> calendarEventID,
                                                            std::int64_t meetingID, BackendOption backend, MeetingStartChoices choices);
    Task<MeetingStartPublicationDisposition> startAndPublishMeetingSession(std::shared_ptr<MeetingRecordingSession> session,
                                                                           std::int64_t meetingID, std::string title,
                                                                           std::optional<Date> endDate);
    MeetingStartPublicationDisposition publishStartingMeetingSession(const std::shared_ptr<MeetingRecordingSession>& session,
                                                                     std::int64_t meetingID, const std::string& title,
                                                                     std::optional<Date> endDate);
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
    // The capture record: the stop job armed with the whole-meeting files as soon as the recording
    // runs, so that a start after a crash recovers the meeting from its audio; the stop's own arming
    // replaces it, a discard withdraws it. A failure is logged and the recording goes on.
    void publishCaptureRecord(const MeetingRecordingSession& session, std::int64_t meetingID);
    void withdrawCaptureRecord(const MeetingRecordingSession& session, std::int64_t meetingID);
    // Without an arming the stop only halts the capture and fails the meeting with its audio kept.
    void releaseLiveMeeting(const std::shared_ptr<MeetingRecordingSession>& session, std::optional<std::int64_t> meetingID,
                            std::optional<MeetingStopMediaArming> arming, const MeetingStopMediaDurabilityStore& store);
    void installDurableStop(const std::shared_ptr<MeetingRecordingSession>& session, std::int64_t meetingID,
                            MeetingStopMediaArming arming, const MeetingStopMediaDurabilityStore& store);
    static Task<MeetingStopMediaPromotion> promoteHaltedMeetingMedia(std::weak_ptr<MeetingRecordingCoordinator> weak,
                                                                     std::weak_ptr<MeetingRecordingSession> session,
                                                                     std::int64_t meetingID, StopCheckpoint::HaltArtifacts halt,
                                                                     MeetingStopMediaArming arming);
    static Task<void> runStopTask(std::weak_ptr<MeetingRecordingCoordinator> weak, UUID taskID,
                                  std::shared_ptr<MeetingRecordingSession> session, std::optional<std::int64_t> existingMeetingID,
                                  bool durable);
    void refreshIdleIndicator();

    // The settings the stop phases of a session read at each processing check.
    void installProcessingConfigProvider(MeetingRecordingSession& session, const MeetingRecordingSessionRequest& request);
    static Task<std::optional<AppConfig>> currentProcessingConfig(std::weak_ptr<MeetingRecordingCoordinator> weak, Executor& main,
                                                                  std::string templateID,
                                                                  std::optional<std::string> summaryBackendOverride);

    // --- Discard ---
    void presentDiscardMeetingAlert(const MeetingRecordingAlert& alert, int attempt);
    bool beginDiscardMeetingAlert(const MeetingRecordingAlert& alert);
    void presentUnsafeDiscardAlert();
    void resolveLiveMeetingAfterDiscard(std::int64_t id, MeetingDiscardResolution resolution);
    void finishDiscardMeetingRecording();
    void keepManualNotesAfterDiscard(std::int64_t id);
    bool deleteManualNotesDraftAfterDiscard(std::int64_t id);

    // --- Save prompts and alerts ---
    Task<bool> askToSaveRecording(const std::string& title);

    // Meeting hotkey, start templates and hand-over, automatic stop.
    void installMeetingRecordingHotkeyCallbacks();
    void stopMeetingRecordingHotkeyMonitor();
    void cancelMeetingRecordingHotkeyToggleAfterFailedStart(std::int64_t meetingID);
    bool transferScheduledMeetingPrepNote(const std::string& occurrenceKey, std::int64_t meetingID);
    bool consumeScheduledMeetingTemplate(const std::string& occurrenceKey);
    void stopForSustainedAbsence(DetectionDate at);
    void stopForConfirmedEnd(MeetingAutoStopEndSignal signal, DetectionDate at);
    DetectionDate now() const { return dependencies_.clock.wallNow(); }

    Dependencies dependencies_;
    SequenceChecker mainThread_{dependencies_.main};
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

    // The live transcript of the recording session.
    LiveTranscriptProjection liveTranscriptProjection_;

    // Live meeting editing.
    std::map<std::int64_t, std::string> liveMeetingTitleCache_;
    std::map<std::int64_t, std::string> liveManualNotesCache_;
    std::map<std::int64_t, Clock::MonotonicTime> liveManualNotesLastPersistedAt_;
    std::map<std::int64_t, std::string> liveManualNotesLastPersistedValue_;
    std::map<std::int64_t, LiveManualNotesPersistWorkItem> liveManualNotesPersistWorkItems_;
    std::uint64_t liveManualNotesPersistSerial_ = 0;

    // --- Save prompts ---
    MeetingRecordingSavePromptRegistry recordingSavePrompts_;

    // Meeting hotkey and automatic stop.
    std::unique_ptr<HotkeyMonitor> hotkeyMonitor_;
    MeetingAutoStopTracker activeMeetingAutoStop_;
};

}  // namespace tandrel
