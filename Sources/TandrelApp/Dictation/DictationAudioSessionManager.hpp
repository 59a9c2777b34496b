#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AudioCapture/AudioDuckingController.hpp"
#include "TandrelApp/AudioCapture/DictationAudioRecording.hpp"
#include "TandrelApp/AudioCapture/DictationAudioRouting.hpp"
#include "TandrelApp/AudioCapture/MediaPlaybackController.hpp"
#include "TandrelApp/Dictation/DictationWarmupIntent.hpp"
#include "TandrelApp/Dictation/DictationWarmupTaskRegistry.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

struct DictationAudioSessionState {
    enum class Case { idle, armed, acquiringAudio, streamActive, speechDetected };
    Case state = Case::idle;
    std::optional<UUID> sessionID;  // absent exactly when idle
    bool operator==(const DictationAudioSessionState&) const = default;
};

// Everything the session reports to its listener, in emission order, on the event executor.
namespace DictationAudioSessionEvents {
struct Armed { UUID sessionID; std::string source; };
struct AcquiringAudio { UUID sessionID; };
struct StreamActive { UUID sessionID; Date capturedAt; };
struct SpeechDetected { UUID sessionID; Date capturedAt; };
struct NoAudioTimeout { UUID sessionID; Date at; };
struct Stopped { std::optional<UUID> sessionID; std::optional<std::filesystem::path> wavURL; };
struct AudioRestored { std::optional<UUID> sessionID; };
struct Cancelled { std::optional<UUID> sessionID; std::string reason; };
struct Failed { std::optional<UUID> sessionID; std::string errorDescription; };
// A timestamped latency marker ("prefix:detail").
struct Latency { std::string name; Date at; };
}  // namespace DictationAudioSessionEvents

using DictationAudioSessionEvent =
    std::variant<DictationAudioSessionEvents::Armed, DictationAudioSessionEvents::AcquiringAudio,
                 DictationAudioSessionEvents::StreamActive, DictationAudioSessionEvents::SpeechDetected,
                 DictationAudioSessionEvents::NoAudioTimeout, DictationAudioSessionEvents::Stopped,
                 DictationAudioSessionEvents::AudioRestored, DictationAudioSessionEvents::Cancelled,
                 DictationAudioSessionEvents::Failed, DictationAudioSessionEvents::Latency>;

// The case name ("armed", "stopped", "latency", ...).
std::string_view eventName(const DictationAudioSessionEvent& event);

struct DictationAudioSessionSchedulingHooks {
    // Suspends for the delay in seconds; throws CancellationError when the task is cancelled first.
    std::function<Task<void>(double seconds)> sleep;

    static DictationAudioSessionSchedulingHooks standard(Clock& clock);
};

// The microphone side of one dictation at a time: arms, warms up, starts, stops and cancels the
// recorder, decides per route whether the recorder's capture may open early, ducks other output
// and pauses media while the user speaks, and restores both afterwards. Commands return at once;
// their work runs on the manager's serial queue in call order. The recorder's callbacks become a
// small session state machine reported to `onEvent` (posted to the event executor, never called
// synchronously). Warm-up between dictations and the release at quit share the same queue.
class DictationAudioSessionManager : public std::enable_shared_from_this<DictationAudioSessionManager> {
public:
    static std::shared_ptr<DictationAudioSessionManager> make(
        std::shared_ptr<DictationAudioRecording> recorder, std::shared_ptr<AudioDuckingManaging> duckingController,
        std::shared_ptr<MediaPlaybackManaging> mediaPlaybackController, std::shared_ptr<DictationAudioRouting> routingController,
        std::shared_ptr<SerialQueue> queue, Executor& eventQueue, DictationAudioSessionSchedulingHooks schedulingHooks,
        DateClock now = currentSystemDate);
    ~DictationAudioSessionManager();
    DictationAudioSessionManager(const DictationAudioSessionManager&) = delete;
    DictationAudioSessionManager& operator=(const DictationAudioSessionManager&) = delete;

    // Set once by the owner before the first command.
    std::function<void(const DictationAudioSessionEvent&)> onEvent;

    DictationAudioRecording& recorder() const { return *recorder_; }

    // A session is announced (armed, recording or stopping) or an external session holds the audio.
    bool hasActiveSession() const;
    std::optional<UUID> sessionHint() const;

    void arm(std::string source);
    void beginRecording(std::string mode, bool duckingEnabled, bool mediaPauseEnabled);
    // Another recorder (streaming dictation) owns the microphone: only duck, pause media and track it.
    void beginExternalSession(std::string source, bool duckingEnabled, bool mediaPauseEnabled);
    void endExternalSession(std::string reason);
    void stop();
    void cancel(std::string reason);

    // Re-evaluates the route and warms the recorder up or cools it down when no dictation runs;
    // a newer request supersedes older ones. Any thread.
    void refreshRoute(DictationWarmupIntent intent, double delaySeconds, bool canWarmUp);

    // Quit: seals warm-up, waits for every warm-up task to end, then releases the recorder, ducking
    // and paused media without emitting any event. May run several times in one quit.
    Task<void> settleRecorderGraphForApplicationTermination();
    // Blocks on the queue; never call from it.
    bool isRecorderGraphQuiescentForApplicationTermination() const;
    void reopenRecorderGraphAfterApplicationTerminationAbort();

    // Tests: the queue's state after the work queued so far.
    DictationAudioSessionState stateForTesting() const;
    const DictationWarmupTaskRegistry& warmupTasksForTesting() const { return *warmupTasks_; }

private:
    struct RouteSnapshot {
        AudioOutputRouteKind routeKind = AudioOutputRouteKind::unknown;
        std::optional<std::uint32_t> preferredInputDeviceID;
        bool systemDefaultInputIsBuiltIn = false;
        std::string debugDescription;
    };
    struct TerminationOwner;

    DictationAudioSessionManager(std::shared_ptr<DictationAudioRecording> recorder,
                                 std::shared_ptr<AudioDuckingManaging> duckingController,
                                 std::shared_ptr<MediaPlaybackManaging> mediaPlaybackController,
                                 std::shared_ptr<DictationAudioRouting> routingController, std::shared_ptr<SerialQueue> queue,
                                 Executor& eventQueue, DictationAudioSessionSchedulingHooks schedulingHooks, DateClock now);
    void installRecorderCallbacks();

    UUID ensureSession();
    bool sessionHintMatches(const UUID& id) const;
    void clearSessionHint(const std::optional<UUID>& id);

    // On the queue.
    void armStep(const UUID& id, const std::string& source);
    void beginRecordingStep(const UUID& id, const std::string& mode, bool duckingEnabled, bool mediaPauseEnabled);
    void externalBeginStep(const std::string& source, bool duckingEnabled, bool mediaPauseEnabled);
    void externalEndStep(const std::string& reason);
    void stopStep();
    void cancelStep(const std::string& reason);
    void handleFirstAudioBuffer(Date capturedAt);
    void handleFirstSpeech(Date capturedAt);
    void handleNoAudioTimeout(Date at);
    void handleRecordingFailure(const std::string& errorDescription, const UUID& recorderRunID);
    void ensureSessionStateLocked(const UUID& id);
    bool isCurrent(const UUID& id) const { return state_.sessionID == id; }
    RouteSnapshot makeRouteSnapshot(bool refreshInput);
    // The reason a route may not keep the recorder warm; none when it is eligible.
    std::optional<std::string> warmActivationRefusal() const;
    void pauseMediaAndDuck(bool duckingEnabled, bool mediaPauseEnabled);
    void beginDuckingIfNeeded(bool duckingEnabled);
    void restoreSessionAudioState(std::function<void()> completion);
    void endSessionAudio();
    void failCurrentSession(const std::string& errorDescription);
    void performRouteRefreshLocked(const DictationWarmupIntent& intent, bool canWarmUp,
                                   const std::shared_ptr<DictationWarmupTaskRegistry::Owner>& owner);
    void teardownForTermination(const std::shared_ptr<TerminationOwner>& owner);
    void finishTermination(const std::shared_ptr<TerminationOwner>& owner);
    bool isQuiescentOnQueue() const;

    static Task<void> deferredRefresh(std::weak_ptr<DictationAudioSessionManager> weak,
                                      std::shared_ptr<DictationWarmupTaskRegistry> registry,
                                      std::shared_ptr<DictationWarmupTaskRegistry::Owner> owner, DictationWarmupIntent intent,
                                      double delaySeconds, bool canWarmUp);

    void emit(DictationAudioSessionEvent event);
    void marker(std::string name) { marker(std::move(name), now_()); }
    void marker(std::string name, Date at);

    std::shared_ptr<DictationAudioRecording> recorder_;
    std::shared_ptr<AudioDuckingManaging> duckingController_;
    std::shared_ptr<MediaPlaybackManaging> mediaPlaybackController_;
    std::shared_ptr<DictationAudioRouting> routingController_;
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<SerialQueue> mediaQueue_;
    Executor& eventQueue_;
    DictationAudioSessionSchedulingHooks schedulingHooks_;
    DateClock now_;

    // Queue only.
    DictationAudioSessionState state_;
    RouteSnapshot routeSnapshot_;
    bool duckingEnabledForSession_ = false;
    bool externalSessionActive_ = false;
    std::optional<UUID> applicationTerminationTeardownOwnerID_;
    std::uint64_t applicationTerminationTeardownGeneration_ = 0;
    bool applicationTerminationTeardownAcknowledged_ = false;
    std::optional<UUID> activeRecorderRunID_;
    std::optional<UUID> failedSessionID_;

    std::shared_ptr<DictationWarmupTaskRegistry> warmupTasks_ = std::make_shared<DictationWarmupTaskRegistry>();

    mutable std::mutex sessionHintLock_;  // guards the two hints; no other lock is taken while held
    std::optional<UUID> sessionHint_;
    bool externalSessionHint_ = false;
};

}  // namespace tandrel
