#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AudioCapture/StreamingDictationRecording.hpp"
#include "TandrelApp/Dictation/StreamingDictationTaskTracker.hpp"
#include "TandrelApp/TemporaryArtifacts/StreamingFinalizedAudioDisposition.hpp"
#include "TandrelApp/Transcription/AsrActivationLifecycle.hpp"
#include "TandrelApp/Transcription/StreamingSampleChunker.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/Foundation/UUID.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

// Runs one live streaming dictation: starts the microphone, cuts what it delivers into chunks of
// 8960 samples (0.56 s at 16 kHz), and feeds them one at a time, in arrival order, to the
// streaming transcriber, whose decoder state goes from chunk to chunk. After every chunk that
// yields text the whole transcript so far goes to onPartialText. A stop halts the microphone
// (asking the owner first), queues the last partial chunk padded with silence, waits a bounded
// time for the decoder state and for the queue, and hands the final text to every caller that
// asked, marked complete or incomplete.
//
// start(), stop() and resetActiveSession() are called on the main thread; the audio arrives on
// the recorder's thread and the transcriber is driven from the background executor. Five short
// locks guard the session (taken in the order stop, buffer, stream; queue and drain alone), and
// no lock is held across a suspension, a recorder or transcriber call, or an owner callback.
// Every task carries the session id it was started for and drops its results once that session
// is no longer the controller's. Made through make(): the tasks hold the controller weakly.
class StreamingDictationController : public std::enable_shared_from_this<StreamingDictationController> {
public:
    static constexpr std::size_t chunkSamples = 8960;

    // The text of a finished stop. Equal when case and text are equal.
    struct StopFinalization {
        enum class Kind { complete, incomplete };
        Kind kind = Kind::complete;
        std::string text;  // for `incomplete`, what was transcribed up to then

        static StopFinalization complete(std::string text) { return {Kind::complete, std::move(text)}; }
        static StopFinalization incomplete(std::string partialText) { return {Kind::incomplete, std::move(partialText)}; }
        bool isComplete() const noexcept { return kind == Kind::complete; }
        bool operator==(const StopFinalization&) const = default;
    };
    using StopCompletion = std::function<void(const StopFinalization&)>;

    // Where the controller's work runs: the main thread (the stop's finalization), the pool that
    // drives the transcriber, and the clock of the stop's waits.
    struct Executors {
        Executor& main;
        Executor& background;
        Clock& clock;
    };
    // The application's background pool and system clock beside the given main thread.
    static Executors standardExecutors(Executor& main);

    // The coordinator passes 1.0 s for both waits. Sets the recorder's preferred input device.
    static std::shared_ptr<StreamingDictationController> make(std::shared_ptr<NemotronStreamingTranscribing> transcriber,
                                                               std::optional<std::uint32_t> preferredInputDeviceID,
                                                               std::shared_ptr<StreamingDictationRecording> recorder,
                                                               double stopStreamStateTimeout, double stopDrainTimeout,
                                                               Executors executors);

    // Set by the owner before start().
    // The whole transcript so far, after each chunk that produced text; on the background executor.
    std::function<void(const std::string&)> onPartialText;
    // The error that ended an active session that was not being stopped; at most once a session,
    // on the thread that found it.
    std::function<void(std::exception_ptr)> onFailure;
    // Before a stop halts the microphone, with the file being written and the time; false vetoes
    // the stop and the session keeps recording. Main thread.
    std::function<bool(const std::optional<std::filesystem::path>&, Date)> onWillHalt;
    // After the microphone halted, with the finished file and the time; `discard` (or no
    // callback) deletes the file. Main thread.
    std::function<StreamingFinalizedAudioDisposition(const std::optional<std::filesystem::path>&, Date)> onHalted;

    // True when a session runs (newly or already); false when the microphone could not start, or
    // a stop or a failure teardown is still in progress.
    bool start();
    // Ends the session; `completion` gets its final text exactly once, on the main thread, at once
    // when the result is already known. Returns false only when onWillHalt vetoed the stop, and
    // then never calls `completion`.
    bool stop(StopCompletion completion);
    // Aborts the given session (by default the running one): a pending stop's completions get
    // `incomplete` first; the recorder is cancelled when asked (pass false only once it no longer
    // delivers, since its callbacks are then replaced). Never calls onFailure.
    void resetActiveSession(bool cancelRecorder, std::optional<UUID> sessionID = std::nullopt);

    std::string currentTranscript() const;
    StreamingDictationTaskTracker& taskTracker() noexcept { return taskTracker_; }
    // The running session (being recorded or stopped), for the owner's hooks and tests.
    std::optional<UUID> currentSessionID() const;

    StreamingDictationController(std::shared_ptr<NemotronStreamingTranscribing> transcriber,
                                 std::optional<std::uint32_t> preferredInputDeviceID,
                                 std::shared_ptr<StreamingDictationRecording> recorder, double stopStreamStateTimeout,
                                 double stopDrainTimeout, Executors executors);
    StreamingDictationController(const StreamingDictationController&) = delete;
    StreamingDictationController& operator=(const StreamingDictationController&) = delete;

private:
    enum class DrainResult { finished, pausedForStreamState };

    struct StopState {
        UUID sessionID;
        std::vector<StopCompletion> completions;
        bool isIncomplete = false;
    };

    // Audio intake and drain.
    void handleAudioBuffer(const std::vector<float>& samples);
    void startDrainIfNeeded(const UUID& sessionID);
    static Task<void> runDrain(std::weak_ptr<StreamingDictationController> weak, UUID sessionID);
    Task<DrainResult> drainQueue(UUID sessionID);
    void markDrainFinished(const UUID& sessionID);
    static Task<void> createStreamState(std::shared_ptr<NemotronStreamingTranscribing> transcriber,
                                        std::weak_ptr<StreamingDictationController> weak, UUID sessionID);
    Task<bool> waitForStreamStateInitialization(std::optional<Task<void>> task, UUID sessionID, double timeout);
    Task<bool> waitForDrain(UUID sessionID, double timeout);

    // Stop and failure.
    bool halt(const UUID& sessionID);
    static Task<void> finalizeStop(std::weak_ptr<StreamingDictationController> weak, std::optional<Task<void>> stateTask,
                                   UUID sessionID);
    std::string finishStoppedSession(const UUID& sessionID);
    void completeStop(const UUID& sessionID, const std::string& text);
    // The id by value: a recorder callback that calls this is dropped by the teardown it starts.
    void failActiveSession(UUID sessionID, std::exception_ptr error);
    // Under stopLock_.
    bool markStopIncompleteLocked(const UUID& sessionID);
    bool stopIsIncompleteLocked(const UUID& sessionID) const;
    void rollbackRejectedStopLocked(const UUID& sessionID);
    bool markStopIncomplete(const UUID& sessionID);

    // Under bufferLock_.
    bool isCurrentSessionLocked(const UUID& sessionID) const;
    bool isActiveSessionLocked(const UUID& sessionID) const;
    bool isCurrentSession(const UUID& sessionID) const;
    bool isActiveSession(const UUID& sessionID) const;
    bool hasStreamState() const;

    std::optional<Task<void>> takeStreamStateTask(bool cancel);
    LogCorrelationID correlation() const;
    Date now() const;
    void detachRecorderCallbacks();
    void clearQueueAndStreamState();

    std::shared_ptr<NemotronStreamingTranscribing> transcriber_;
    std::shared_ptr<StreamingDictationRecording> recorder_;
    Executor& main_;
    Executor& background_;
    Clock& clock_;

    mutable std::mutex streamLock_;
    std::shared_ptr<AsrStreamState> streamState_;
    std::string fullTranscript_;
    // Shared between threads, so kept under streamLock_ too.
    std::optional<Task<void>> streamStateTask_;
    LogCorrelationID diagnosticCorrelation_;

    mutable std::mutex bufferLock_;
    StreamingSampleChunker sampleBuffer_{chunkSamples};
    bool isActive_ = false;
    std::optional<UUID> activeSessionID_;
    std::optional<UUID> stoppingSessionID_;
    std::optional<std::pair<UUID, std::exception_ptr>> deferredStoppingFailure_;
    std::optional<UUID> failureResetSessionID_;

    mutable std::mutex queueLock_;
    std::deque<std::vector<float>> chunkQueue_;

    mutable std::mutex drainLock_;
    bool isDraining_ = false;

    mutable std::mutex stopLock_;
    std::optional<StopState> stopState_;
    std::optional<StopFinalization> terminalStopFinalization_;

    std::int64_t nextChunkSequence_ = 0;  // only the one drain task touches it
    StreamingDictationTaskTracker taskTracker_;
    const double stopStreamStateTimeout_;
    const double stopDrainTimeout_;
};

}  // namespace tandrel
