#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationServices.hpp"
#include "TandrelApp/AppShell/HotkeyMonitor.hpp"
#include "TandrelApp/Configuration/DictationState.hpp"
#include "TandrelApp/Dictation/DictationAudioSessionManager.hpp"
#include "TandrelApp/Dictation/DictationCoordinatorEnvironment.hpp"
#include "TandrelApp/Dictation/DictationLatencyLog.hpp"
#include "TandrelApp/Dictation/NemotronStreamingCleanup.hpp"
#include "TandrelApp/Dictation/StreamingDictationController.hpp"
#include "TandrelApp/LocalSpeechEngines/CohereTranscribeLanguage.hpp"
#include "TandrelApp/ScreenContext/DictationContext.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

enum class DictationOutputMode { paste, voiceNote };

// The one owner of dictation: the hotkey's hold-to-talk and double-tap toggle, the "Record Voice
// Note" command, the microphone session's events, the indicator, the latency trace, the standard
// stop (transcribe, store, paste) and streaming dictation with the "nemotron" engine (toggle only:
// words typed as they are recognised, the text stored at the stop). A meeting always wins: no
// dictation starts while one starts, records or stops, and a meeting that starts cancels the
// dictation. Main thread only; work that outlives a call is a main-thread task holding the
// coordinator weakly.
class DictationCoordinator final : public DictationTerminationParticipant,
                                   public std::enable_shared_from_this<DictationCoordinator> {
public:
    struct Dependencies {
        std::shared_ptr<DictationAudioRecording> recorder;
        std::shared_ptr<AudioDuckingManaging> duckingController;
        std::shared_ptr<MediaPlaybackManaging> mediaPlaybackController;
        std::shared_ptr<DictationAudioRouting> routingController;
        std::shared_ptr<HotkeyEventSource> hotkeySource;
        Clock* clock = nullptr;  // the hotkey's timers, the delayed indicator and the quit's waits
        std::filesystem::path latencyLogURL;
        DateClock now = currentSystemDate;
        // Streaming dictation: a new microphone recorder for each session, and the executor on
        // which its controller drives the engine (none: the shared background pool).
        std::function<std::shared_ptr<StreamingDictationRecording>()> makeStreamingRecorder;
        Executor* streamingBackground = nullptr;
        // Reads the front application's context; called on a background thread once the
        // recording's stream is active, with screen context and the post-processor on. None
        // when screen capture is not allowed. Not installed: no context is captured.
        std::function<std::optional<DictationContext>()> captureContext;
        Executor* contextBackground = nullptr;  // where the capture runs; none: the shared background pool
    };

    static constexpr double shortestTranscribedRecordingSeconds = 0.3;
    static constexpr double warningSeconds = 2.5;
    static constexpr const char* libraryUnavailableWarning = "Library unavailable — audio retained";
    static constexpr const char* transcriptionFailedWarning = "Dictation couldn’t be transcribed — audio retained";
    static constexpr const char* speechModelMissingWarning = "Dictation not transcribed — speech model not installed";
    static constexpr const char* nothingHeardWarning = "Nothing was heard";
    static constexpr const char* voiceNoteStopRefusedWarning = "Couldn’t secure Voice Note audio — recording continues";
    static constexpr const char* voiceNoteRecoveryPendingWarning = "Finish recovering the previous Voice Note";
    static constexpr const char* incompleteVoiceNoteWarning = "Voice Note audio retained — transcription incomplete";
    static constexpr const char* incompleteTranscriptWarning = "Transcription incomplete";

    static std::shared_ptr<DictationCoordinator> make(DictationCoordinatorEnvironment& app, Dependencies dependencies);
    ~DictationCoordinator() override;

    HotkeyMonitor& hotkeyMonitor() { return *hotkeyMonitor_; }
    DictationAudioSessionManager& audioSessionManager() { return *audioSessionManager_; }
    DictationState state() const { return state_; }
    std::optional<Date> startedAt() const { return startedAt_; }
    bool isNemotronStreaming() const { return isNemotronStreaming_; }
    DictationOutputMode currentOutputMode() const { return currentOutputMode_; }
    DictationOutputMode defaultOutputMode() const;

    // Hotkey entry points.
    void arm();
    void prepare();
    void start();
    void toggleStart(std::optional<DictationOutputMode> outputMode = std::nullopt);
    void stop();
    void cancel();
    void toggleVoiceNoteRecording();

    // The microphone session and meetings.
    void handleAudioSessionEvent(const DictationAudioSessionEvent& event);
    void cancelAudioSessionForMeetingRecordingIfNeeded();
    bool canPrimeRecorder() const;
    void syncRecorderWarmup(DictationWarmupIntent intent, double delaySeconds = 0);
    // A library failure ends whatever dictation does: a started recording is stopped normally.
    void stopForDatabaseOutage();

    // The standard stop, once the session reported its file.
    void finishStandardStop(std::optional<std::filesystem::path> wavURL, Date startedAt);

    // Latency trace.
    void beginLatencyTrace(const std::string& reason);
    void markLatency(const std::string& name, Date at);
    bool isLatencyTraceOpen() const { return latencyTraceID_.has_value(); }
    DictationLatencyLogWriter& latencyLogWriter() { return latencyLogWriter_; }

    // Quit.
    bool canTerminateApplicationSafely() const override;
    Task<void> settleCaptureForApplicationTermination() override;
    Task<void> settleRecorderGraphForApplicationTermination() override;
    bool hasSettledOwnersForApplicationTermination() const override;
    void reopenRecorderGraphAfterApplicationTerminationAbort() override;
    // At the quit's commit: ends the engine acquisition, waits for the clean-ups and gives the
    // engine back.
    Task<void> shutdownStreaming() override;
    std::size_t runningTranscriptionCount() const { return activeTranscriptionTasks_.size(); }

private:
    DictationCoordinator(DictationCoordinatorEnvironment& app, Dependencies dependencies);
    void wire();

    void setState(DictationState state);
    // Also lets go of the voice-note store once nothing in it is pending.
    void resetOutputMode();
    void beginOutput(std::optional<DictationOutputMode> mode) { currentOutputMode_ = mode.value_or(defaultOutputMode()); }
    void closeLatencyTrace();
    void markLatency(const std::string& name) { markLatency(name, now_()); }
    void resetToIdle();
    bool meetingBusy() const { return app_.isMeetingRecordingOrStopping(); }
    bool isStreamingBackend() const;
    bool isSpeakerRoute() const;
    void handleStreamActive(Date capturedAt);
    bool shouldCaptureContext() const;
    // Captures the front application's context off the main thread, for this trace's recording.
    void captureContextAsync();
    void activatePreparingIndicator();
    void activateRecordingIndicator();
    // The level of whichever recorder the dictation records with.
    float currentLevel() const;
    void showLevel();
    // One level sample `delaySeconds` after the stream became active, while the same trace records.
    void logPowerSample(const char* label, double delaySeconds);
    void markPowerLatency(const DictationLatencyEvent& event, std::int64_t power, Date at);
    void appendLatencySample(const DictationLatencyEvent& event, Date at, std::optional<std::int64_t> power);
    void clearPendingStop();
    // Moves audio kept through a library outage out of the temporary area; the path it went to.
    std::optional<std::filesystem::path> retainAudio(const std::filesystem::path& wavURL);

    struct StopValues {
        std::filesystem::path audio;
        BackendOption backend;
        CohereTranscribeLanguage cohereLanguage = CohereTranscribeLanguage::english;
        std::optional<std::string> promptContext;
        std::string storageContext;
        double duration = 0;
        Date startedAt;
        DictationOutputMode outputMode = DictationOutputMode::paste;
    };
    static Task<void> transcribe(std::weak_ptr<DictationCoordinator> weak, UUID taskID, StopValues values);
    void deliver(const std::string& text, DictationOutputMode outputMode);

    // Streaming dictation: the running session is the one given (both absent count as equal).
    bool streamingSessionMatches(const std::optional<UUID>& sessionID) const;
    void beginStreamingToggle();
    void stopStreaming(Date recordingStart);
    // Cancel and meeting takeover: the controller reset, its engine given back once it is quiet.
    void abandonStreamingSession(NemotronStreamingTermination termination);
    void startNemotronStreamingAsync(UUID sessionID, const BackendOption& backend);
    static Task<void> acquireNemotronLease(std::weak_ptr<DictationCoordinator> weak, UUID sessionID, BackendOption backend);
    static Task<void> attachNemotronLease(std::weak_ptr<DictationCoordinator> weak, UUID sessionID,
                                          std::shared_ptr<TranscriptionCoordinator> transcription,
                                          std::shared_ptr<NemotronStreamingLease> lease);
    std::shared_ptr<StreamingDictationController> makeStreamingController(std::shared_ptr<NemotronStreamingLease> lease,
                                                                          const UUID& sessionID);
    std::shared_ptr<NemotronStreamingCleanup> makeNemotronStreamingCleanup(std::shared_ptr<StreamingDictationController> controller,
                                                                           std::shared_ptr<NemotronStreamingLease> lease);
    void handleStreamingPartialText(const UUID& sessionID, const std::string& transcript);
    void releaseNemotronLeaseWhenQuiescent(NemotronStreamingTermination termination, bool cancelPending);
    void finishNemotronStreamingStopAfterQuiescence(const StreamingDictationController::StopFinalization& finalization,
                                                    Date startedAt, std::optional<UUID> sessionID);
    void finishNemotronStreamingStop(const std::string& finalText, bool transcriptIsComplete, Date startedAt,
                                     std::optional<Date> endedAt, std::optional<UUID> sessionID);
    void handleNemotronStreamingStartFailure(const std::string& warning);
    void handleNemotronStreamingRuntimeFailure(std::exception_ptr error, const UUID& sessionID);
    void endFailedStreamingSession(const char* endReason, const char* latencyMark, const std::string& warning);
    void dropStreamingSession();
    // Runs `cleanup` (when there is one) as a tracked task, then `then` if the coordinator still exists.
    void startCleanupTask(std::shared_ptr<NemotronStreamingCleanup> cleanup, NemotronStreamingTermination termination,
                          bool cancelPending, std::function<void(DictationCoordinator&)> then = {});
    static Task<void> runCleanupTask(std::weak_ptr<DictationCoordinator> weak, UUID taskID,
                                     std::shared_ptr<NemotronStreamingCleanup> cleanup, NemotronStreamingTermination termination,
                                     bool cancelPending, std::function<void(DictationCoordinator&)> then);
    bool streamingWorkIsSettled() const;

    DictationCoordinatorEnvironment& app_;
    Dependencies dependencies_;
    DateClock now_;
    std::unique_ptr<HotkeyMonitor> hotkeyMonitor_;
    std::shared_ptr<DictationAudioSessionManager> audioSessionManager_;
    DictationLatencyLogWriter latencyLogWriter_;

    DictationState state_ = DictationState::idle;
    std::optional<Date> startedAt_;
    // The front application's context captured during the current recording.
    std::optional<DictationContext> capturedContext_;
    std::optional<UUID> latencyTraceID_;
    std::optional<Date> latencyTraceStartedAt_;
    DictationOutputMode currentOutputMode_ = DictationOutputMode::paste;
    std::optional<Date> pendingStopStartedAt_;
    std::optional<UUID> pendingStopSessionID_;
    std::optional<UUID> pendingReleaseSoundSessionID_;
    bool pendingStopRequested_ = false;  // a stop waits for its session's file
    std::optional<Clock::TimerId> pendingPreparingIndicator_;
    std::uint64_t preparingIndicatorGeneration_ = 0;
    bool isNemotronStreaming_ = false;
    // Every running transcription by its own identity: one that ends removes only itself, so the
    // quit sees a later one still running.
    std::map<UUID, Task<void>> activeTranscriptionTasks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Streaming dictation.
    std::shared_ptr<StreamingDictationController> streamingController_;
    std::shared_ptr<StreamingDictationRecording> streamingRecorder_;  // the running session's, for its level
    std::shared_ptr<NemotronStreamingCleanup> nemotronStreamingCleanup_;
    std::optional<UUID> nemotronStreamingSessionID_;
    std::optional<UUID> nemotronStopRequestSessionID_;
    std::optional<Date> nemotronStoppedAt_;
    std::string previousStreamText_;  // what was typed of this session's transcript
    // Engine acquisitions by session and clean-ups by their own identity, each removing itself at
    // its end: the quit waits for all of them, not only the latest.
    std::map<UUID, Task<void>> nemotronLeaseAcquisitionTasks_;
    std::map<UUID, Task<void>> nemotronCleanupTasks_;
};

}  // namespace tandrel
