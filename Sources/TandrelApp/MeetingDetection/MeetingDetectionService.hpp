#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Clock.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/Task.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidateResolver.hpp"
#include "MeetingPolicyKit/Detection/MeetingDetectionTrigger.hpp"
#include "MeetingPolicyKit/Detection/MeetingPromptDecision.hpp"
#include "MeetingPolicyKit/Detection/MeetingPromptStateMachine.hpp"
#include "MeetingPolicyKit/Detection/MeetingSignalRefreshPolicy.hpp"
#include "MeetingPolicyKit/Detection/MeetingSignalRefreshState.hpp"
#include "TandrelApp/AppShell/DetectionTraceRecorder.hpp"
#include "TandrelApp/MeetingDetection/AudioAttributionService.hpp"
#include "TandrelApp/MeetingDetection/MeetingDetectionEvaluationContext.hpp"
#include "TandrelApp/MeetingDetection/MeetingMediaSessionTracker.hpp"
#include "TandrelApp/MeetingDetection/MeetingSignalCollector.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace detail {
// The serial queue of a detection actor that is not given an executor: one per label for the
// whole process, never destroyed, because a sleeping task of a stopped actor may still post to
// it after the actor is gone (the task then finds its actor released and ends).
Executor& processDetectionQueue(const std::string& label);

struct OwnedDetectionQueue {
    OwnedDetectionQueue(Executor* given, const std::string& label)
        : queueExecutor(given != nullptr ? given : &processDetectionQueue(label)) {}
    Executor* queueExecutor;
};
}  // namespace detail

// Decides from the signals whether a meeting is going on, whether the "Meeting detected" prompt
// is shown or hidden, and what the recording's automatic stop should know. Turns a stream of
// triggers into single, debounced, coalesced evaluation passes: at most one runs at a time, and
// everything that arrives meanwhile collapses into one follow-up. Every operation carries the
// lifecycle generation of its caller; work of another generation, a replaced task or a stopped
// service ends without effect. An actor: hold it in a shared_ptr (its tasks hold it weakly);
// the three functions run on the main executor.
class MeetingDetectionService final : private detail::OwnedDetectionQueue,
                                      public Actor,
                                      public std::enable_shared_from_this<MeetingDetectionService> {
public:
    using ContextProvider = std::function<MeetingDetectionEvaluationContext(DetectionDate now)>;
    using ActivityHandler = std::function<void(const MeetingActivityObservation&, std::int64_t generation)>;
    using PromptHandler = std::function<void(const MeetingPromptUpdate&, std::int64_t generation)>;

    struct Environment {
        Executor* main = nullptr;
        Clock* clock = nullptr;
        std::shared_ptr<MeetingAudioSystem> audio;
        Executor* executor = nullptr;       // none: a serial queue of its own
        Executor* audioExecutor = nullptr;  // none: the audio step gets a queue of its own
    };

    static std::shared_ptr<MeetingDetectionService> create(Environment environment, ContextProvider contextProvider,
                                                           ActivityHandler activityHandler, PromptHandler promptHandler,
                                                           Log log = Log::meetingDetection());
    ~MeetingDetectionService();

    // The refresh policy's timings (seconds).
    static MeetingSignalRefreshPolicy defaultRefreshPolicy();
    // Merge priority of a trigger: a waiting trigger stays only when strictly higher.
    static int priority(MeetingDetectionTrigger trigger);

    Task<void> start(std::int64_t generation);
    // Until when every prompt stays silent; read on the service's executor.
    const std::optional<DetectionDate>& globalSuppressUntil() const { return globalSuppressUntil_; }
    // Returns when its tasks have ended and, unless a newer generation arrived meanwhile, its
    // reset is done and the prompt is hidden.
    Task<void> stop(std::int64_t generation);
    Task<void> scheduleEvaluation(MeetingDetectionTrigger trigger, std::int64_t generation);
    Task<void> markRecordingStarted(std::optional<MeetingCandidate> candidate, std::int64_t generation);
    Task<void> markPromptShown(MeetingCandidate candidate, std::int64_t generation);
    Task<void> markPromptAutoDismissed(MeetingCandidate candidate, std::int64_t generation);
    Task<void> markPromptUserDismissed(MeetingCandidate candidate, std::int64_t generation);
    Task<void> markPromptClosed(MeetingCandidate candidate, std::int64_t generation);
    // Withholds prompts for `seconds` (or until further notice) and hides the prompt.
    Task<void> suppress(double seconds, std::int64_t generation);
    Task<void> suppressWhileActive(std::int64_t generation);
    // Lets prompts come back 15 s from now.
    Task<void> resumeAfterCooldown(std::int64_t generation);

    // The browser probes' seams.
    BrowserMeetingActivityCollector& browserCollector() { return signalCollector_.browserCollector(); }

    // The media-use merge of the sensor attribution into the process list.
    static std::vector<AudioProcessActivity> mergedAudioInputProcesses(
        const std::vector<AudioProcessActivity>& processes, const SensorAttributionSnapshot& sensorAttributions,
        const std::map<std::string, std::int32_t>& runningProcessIDsByBundleID);

private:
    struct ChildTaskOwner {
        std::uint64_t id;
        std::int64_t generation;
        Task<void> task;
    };

    MeetingDetectionService(Environment environment, ContextProvider contextProvider, ActivityHandler activityHandler,
                            PromptHandler promptHandler, Log log);

    bool isCurrent(std::int64_t generation) const { return isStarted_ && latestLifecycleGeneration_ == generation; }
    static bool isOwned(const std::optional<ChildTaskOwner>& slot, std::uint64_t id) { return slot && slot->id == id; }
    static void clearSlot(std::optional<ChildTaskOwner>& slot, std::uint64_t id);
    double waitBefore(MeetingDetectionTrigger trigger) const;

    void scheduleEvaluationNow(MeetingDetectionTrigger trigger, std::int64_t generation);
    void startScheduledEvaluation(std::int64_t generation, std::uint64_t debounceTaskID);
    Task<void> runScheduledEvaluations(MeetingDetectionTrigger trigger, std::int64_t generation, std::uint64_t taskID);
    Task<void> evaluateNow(MeetingDetectionTrigger trigger, std::int64_t generation);
    void installFallbackEvaluationLoop(double interval, std::int64_t generation);
    void fallbackTimerFired(std::int64_t generation, std::uint64_t taskID);
    Task<void> performStop(std::int64_t generation);
    Task<void> dismissVisiblePromptForSuppression(std::int64_t generation);
    Task<void> sendPrompt(MeetingPromptUpdate update, std::int64_t generation);
    bool isGloballySuppressed(DetectionDate now);
    void updateRefreshState(MeetingDetectionTrigger trigger, DetectionDate now, bool mediaMicOrCamera,
                            const MeetingDetectionEvaluationContext& context, const MeetingCollectedSignals& collected,
                            const std::optional<MeetingCandidate>& candidate);
    void logCandidateIfChanged(const std::optional<MeetingCandidate>& candidate);
    void logSuppressionIfNeeded(const MeetingPromptDecision& decision);

    static Task<void> debounceTask(std::weak_ptr<MeetingDetectionService> service, Clock* clock, double wait,
                                   std::int64_t generation, std::uint64_t id);
    static Task<void> evaluationTask(std::weak_ptr<MeetingDetectionService> service, MeetingDetectionTrigger trigger,
                                     std::int64_t generation, std::uint64_t id);
    static Task<void> fallbackLoop(std::weak_ptr<MeetingDetectionService> service, Clock* clock, double interval,
                                   std::int64_t generation, std::uint64_t id);

    Executor& main_;
    Clock& clock_;
    Log log_;
    ContextProvider contextProvider_;
    ActivityHandler activityHandler_;
    PromptHandler promptHandler_;
    MeetingCandidateResolver resolver_{10};
    std::shared_ptr<MeetingMediaSessionTracker> mediaSessionTracker_ = std::make_shared<MeetingMediaSessionTracker>(30);
    MeetingSignalCollector signalCollector_;
    std::shared_ptr<AudioAttributionService> audioAttributionService_;
    MeetingPromptStateMachine promptState_{1.0, 2.5, 120};
    MeetingSignalRefreshPolicy refreshPolicy_ = defaultRefreshPolicy();
    std::optional<ChildTaskOwner> fallbackEvaluationTask_;
    std::optional<ChildTaskOwner> debounceEvaluationTask_;
    std::optional<ChildTaskOwner> evaluationTask_;
    std::optional<MeetingDetectionTrigger> scheduledTrigger_;
    std::optional<MeetingDetectionTrigger> pendingEvaluationTrigger_;
    std::optional<DetectionDate> globalSuppressUntil_;
    std::optional<std::string> lastLoggedCandidateID_;
    std::optional<std::string> lastSuppressionLogKey_;
    MeetingSignalRefreshState signalRefreshState_{};
    std::optional<double> currentFallbackInterval_;
    std::optional<ChildTaskOwner> resetTask_;
    std::int64_t latestLifecycleGeneration_ = 0;
    bool isStarted_ = false;
    DetectionTraceRecorderBox detectionTraceRecorderBox_;
    std::uint64_t nextTaskID_ = 1;
};

}  // namespace tandrel
