#include "TandrelApp/MeetingDetection/MeetingDetectionService.hpp"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "MeetingPolicyKit/Detection/DetectionText.hpp"
#include "TandrelApp/MeetingDetection/MeetingDiagnosticTokens.hpp"
#include "TandrelApp/MeetingDetection/MeetingMediaSignalFilter.hpp"

namespace tandrel {

namespace {

constexpr double resumeCooldown = 15;

Clock::Duration durationOf(double seconds) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}

std::int64_t wholeMilliseconds(double seconds) { return static_cast<std::int64_t>(std::trunc(seconds * 1000)); }

double secondsSince(Clock::MonotonicTime start, const Clock& clock) {
    return std::chrono::duration<double>(clock.monotonicNow() - start).count();
}

// Runs `work` on `target`; the awaiting task comes back to its own executor afterwards.
Task<void> runOn(Executor& target, std::function<void()> work) {
    co_await target.schedule();
    work();
}

Task<MeetingDetectionEvaluationContext> contextOn(Executor& target, MeetingDetectionService::ContextProvider provider,
                                                  DetectionDate now) {
    co_await target.schedule();
    co_return provider(now);
}

StaticText platformToken(MeetingCandidate::Platform platform) {
    using Platform = MeetingCandidate::Platform;
    switch (platform) {
    case Platform::googleMeet: return "google_meet";
    case Platform::zoom: return "zoom";
    case Platform::teams: return "teams";
    case Platform::webex: return "webex";
    case Platform::facetime: return "facetime";
    case Platform::slack: return "slack";
    case Platform::whatsApp: return "whatsapp";
    case Platform::unknown: return "unknown";
    }
    return "unknown";
}

void merge(std::optional<MeetingDetectionTrigger>& slot, MeetingDetectionTrigger trigger) {
    if (!slot || MeetingDetectionService::priority(*slot) <= MeetingDetectionService::priority(trigger)) {
        slot = trigger;
    }
}

}  // namespace

Executor& detail::processDetectionQueue(const std::string& label) {
    static std::mutex mutex;
    static auto* queues = new std::map<std::string, SerialQueue*>();  // lives as long as the process
    const std::lock_guard lock(mutex);
    auto& queue = (*queues)[label];
    if (queue == nullptr) {
        queue = new SerialQueue(label);
    }
    return *queue;
}

MeetingSignalRefreshPolicy MeetingDetectionService::defaultRefreshPolicy() {
    return MeetingSignalRefreshPolicy{.idleFallbackInterval = 120,
                                      .suspiciousFallbackInterval = 1.5,
                                      .debounceDelay = 0.35,
                                      .suspicionTTL = 12,
                                      .audioSuspiciousThrottle = 4,
                                      .audioIdleThrottle = 120,
                                      .browserSuspiciousThrottle = 1.5,
                                      .browserIdleThrottle = 120,
                                      .activeTabFallbackThrottle = 15,
                                      .autoStopConfirmationDelay = 1.0};
}

int MeetingDetectionService::priority(MeetingDetectionTrigger trigger) {
    switch (trigger) {
    case MeetingDetectionTrigger::startup: return 9;
    case MeetingDetectionTrigger::fallbackTimer: return 1;
    case MeetingDetectionTrigger::micChanged:
    case MeetingDetectionTrigger::cameraChanged:
    case MeetingDetectionTrigger::sensorAttributionChanged:
    case MeetingDetectionTrigger::autoStopConfirmation: return 8;
    case MeetingDetectionTrigger::workspaceActivated:
    case MeetingDetectionTrigger::calendarChanged: return 7;
    case MeetingDetectionTrigger::promptStateChanged:
    case MeetingDetectionTrigger::manualRefresh: return 6;
    }
    return 6;
}

std::shared_ptr<MeetingDetectionService> MeetingDetectionService::create(Environment environment,
                                                                         ContextProvider contextProvider,
                                                                         ActivityHandler activityHandler,
                                                                         PromptHandler promptHandler, Log log) {
    return std::shared_ptr<MeetingDetectionService>(new MeetingDetectionService(
        std::move(environment), std::move(contextProvider), std::move(activityHandler), std::move(promptHandler),
        std::move(log)));
}

MeetingDetectionService::MeetingDetectionService(Environment environment, ContextProvider contextProvider,
                                                 ActivityHandler activityHandler, PromptHandler promptHandler, Log log)
    : detail::OwnedDetectionQueue(environment.executor, "com.pavik.tandrel.meeting-detection"),
      Actor(*queueExecutor),
      main_(*environment.main),
      clock_(*environment.clock),
      log_(std::move(log)),
      contextProvider_(std::move(contextProvider)),
      activityHandler_(std::move(activityHandler)),
      promptHandler_(std::move(promptHandler)),
      signalCollector_(environment.audio),
      audioAttributionService_(environment.audioExecutor != nullptr
                                   ? std::make_shared<AudioAttributionService>(environment.audio, *environment.clock,
                                                                               *environment.audioExecutor)
                                   : std::make_shared<AudioAttributionService>(
                                         environment.audio, *environment.clock,
                                         detail::processDetectionQueue("com.pavik.tandrel.audio-attribution"))),
      detectionTraceRecorderBox_(*environment.clock) {}

MeetingDetectionService::~MeetingDetectionService() = default;

void MeetingDetectionService::clearSlot(std::optional<ChildTaskOwner>& slot, std::uint64_t id) {
    if (isOwned(slot, id)) {
        slot.reset();
    }
}

double MeetingDetectionService::waitBefore(MeetingDetectionTrigger trigger) const {
    switch (trigger) {
    case MeetingDetectionTrigger::startup:
    case MeetingDetectionTrigger::fallbackTimer: return 0;
    case MeetingDetectionTrigger::autoStopConfirmation: return refreshPolicy_.autoStopConfirmationDelay;
    default: return refreshPolicy_.debounceDelay;
    }
}

// MARK: lifecycle

Task<void> MeetingDetectionService::start(std::int64_t generation) {
    if (resetTask_) {
        const ChildTaskOwner reset = *resetTask_;
        try {
            co_await reset.task;
        } catch (...) {
        }
        clearSlot(resetTask_, reset.id);
    }
    if (generation < latestLifecycleGeneration_) {
        co_return;
    }
    latestLifecycleGeneration_ = generation;
    if (!isStarted_) {
        isStarted_ = true;
        installFallbackEvaluationLoop(refreshPolicy_.idleFallbackInterval, generation);
        scheduleEvaluationNow(MeetingDetectionTrigger::startup, generation);
    }
}

Task<void> MeetingDetectionService::stop(std::int64_t generation) {
    if (generation < latestLifecycleGeneration_) {
        co_return;
    }
    latestLifecycleGeneration_ = generation;
    co_await performStop(generation);
}

Task<void> MeetingDetectionService::performStop(std::int64_t generation) {
    isStarted_ = false;
    std::vector<ChildTaskOwner> taken;
    for (auto* slot : {&fallbackEvaluationTask_, &debounceEvaluationTask_, &evaluationTask_}) {
        if (*slot) {
            taken.push_back(**slot);
        }
    }
    for (const auto& owner : taken) {
        owner.task.cancel();
    }
    for (const auto& owner : taken) {
        try {
            co_await owner.task;
        } catch (...) {
        }
    }
    for (const auto& owner : taken) {
        clearSlot(fallbackEvaluationTask_, owner.id);
        clearSlot(debounceEvaluationTask_, owner.id);
        clearSlot(evaluationTask_, owner.id);
    }
    if (latestLifecycleGeneration_ != generation) {
        co_return;
    }
    scheduledTrigger_.reset();
    pendingEvaluationTrigger_.reset();
    currentFallbackInterval_.reset();
    signalRefreshState_ = MeetingSignalRefreshState{};

    const std::uint64_t resetID = nextTaskID_++;
    const auto reset = [](std::shared_ptr<AudioAttributionService> audio,
                          std::shared_ptr<MeetingMediaSessionTracker> tracker, Executor* home) -> Task<void> {
        co_await audio->clearCache();
        co_await home->schedule();
        tracker->reset();
    }(audioAttributionService_, mediaSessionTracker_, &executor());
    reset.start(executor());
    resetTask_ = ChildTaskOwner{resetID, generation, reset};
    try {
        co_await reset;
    } catch (...) {
    }
    clearSlot(resetTask_, resetID);

    if (latestLifecycleGeneration_ == generation) {
        promptState_.resetVisiblePrompt();
        if (latestLifecycleGeneration_ == generation) {
            co_await sendPrompt(MeetingPromptUpdate::hide(), generation);
        }
    }
}

// MARK: scheduling

Task<void> MeetingDetectionService::scheduleEvaluation(MeetingDetectionTrigger trigger, std::int64_t generation) {
    scheduleEvaluationNow(trigger, generation);
    co_return;
}

void MeetingDetectionService::scheduleEvaluationNow(MeetingDetectionTrigger trigger, std::int64_t generation) {
    if (!isCurrent(generation)) {
        return;
    }
    merge(scheduledTrigger_, trigger);
    if (debounceEvaluationTask_) {
        debounceEvaluationTask_->task.cancel();
    }
    const std::uint64_t id = nextTaskID_++;
    const Task<void> task = debounceTask(weak_from_this(), &clock_, waitBefore(trigger), generation, id);
    task.startDetached(executor());
    debounceEvaluationTask_ = ChildTaskOwner{id, generation, task};
}

Task<void> MeetingDetectionService::debounceTask(std::weak_ptr<MeetingDetectionService> service, Clock* clock,
                                                 double wait, std::int64_t generation, std::uint64_t id) {
    if (wait > 0) {
        try {
            co_await sleep(*clock, durationOf(wait));
        } catch (const CancellationError&) {
            co_return;
        }
    }
    if (const auto self = service.lock()) {
        self->startScheduledEvaluation(generation, id);
    }
}

void MeetingDetectionService::startScheduledEvaluation(std::int64_t generation, std::uint64_t debounceTaskID) {
    if (!isCurrent(generation) || !isOwned(debounceEvaluationTask_, debounceTaskID)) {
        return;
    }
    clearSlot(debounceEvaluationTask_, debounceTaskID);
    const MeetingDetectionTrigger trigger = scheduledTrigger_.value_or(MeetingDetectionTrigger::manualRefresh);
    scheduledTrigger_.reset();
    if (!evaluationTask_) {
        const std::uint64_t id = nextTaskID_++;
        const Task<void> task = evaluationTask(weak_from_this(), trigger, generation, id);
        task.startDetached(executor());
        evaluationTask_ = ChildTaskOwner{id, generation, task};
    } else {
        merge(pendingEvaluationTrigger_, trigger);
    }
}

Task<void> MeetingDetectionService::evaluationTask(std::weak_ptr<MeetingDetectionService> service,
                                                   MeetingDetectionTrigger trigger, std::int64_t generation,
                                                   std::uint64_t id) {
    if (const auto self = service.lock()) {
        co_await self->runScheduledEvaluations(trigger, generation, id);
    }
}

Task<void> MeetingDetectionService::runScheduledEvaluations(MeetingDetectionTrigger trigger, std::int64_t generation,
                                                            std::uint64_t taskID) {
    while (isCurrent(generation) && isOwned(evaluationTask_, taskID)) {
        pendingEvaluationTrigger_.reset();
        co_await evaluateNow(trigger, generation);
        if (!pendingEvaluationTrigger_ || isCancelled()) {
            break;
        }
        trigger = *pendingEvaluationTrigger_;
    }
    clearSlot(evaluationTask_, taskID);
}

void MeetingDetectionService::installFallbackEvaluationLoop(double interval, std::int64_t generation) {
    if (!isCurrent(generation) || currentFallbackInterval_ == interval) {
        return;
    }
    currentFallbackInterval_ = interval;
    if (fallbackEvaluationTask_) {
        fallbackEvaluationTask_->task.cancel();
    }
    const std::uint64_t id = nextTaskID_++;
    const Task<void> task = fallbackLoop(weak_from_this(), &clock_, interval, generation, id);
    task.startDetached(executor());
    fallbackEvaluationTask_ = ChildTaskOwner{id, generation, task};
}

Task<void> MeetingDetectionService::fallbackLoop(std::weak_ptr<MeetingDetectionService> service, Clock* clock,
                                                 double interval, std::int64_t generation, std::uint64_t id) {
    while (!isCancelled()) {
        try {
            co_await sleep(*clock, durationOf(interval));
        } catch (const CancellationError&) {
            break;
        }
        if (const auto self = service.lock()) {
            self->fallbackTimerFired(generation, id);
        } else {
            co_return;
        }
    }
    if (const auto self = service.lock()) {
        clearSlot(self->fallbackEvaluationTask_, id);
    }
}

void MeetingDetectionService::fallbackTimerFired(std::int64_t generation, std::uint64_t taskID) {
    if (isOwned(fallbackEvaluationTask_, taskID) && isCurrent(generation)) {
        scheduleEvaluationNow(MeetingDetectionTrigger::fallbackTimer, generation);
    }
}

// MARK: prompt and suppression operations

Task<void> MeetingDetectionService::markRecordingStarted(std::optional<MeetingCandidate> candidate,
                                                         std::int64_t generation) {
    if (isCurrent(generation)) {
        log_.publicNotice("recording_started", {LogPublicField::flag("candidate_present", candidate.has_value())});
        scheduleEvaluationNow(MeetingDetectionTrigger::promptStateChanged, generation);
    }
    co_return;
}

Task<void> MeetingDetectionService::markPromptShown(MeetingCandidate candidate, std::int64_t generation) {
    if (isCurrent(generation)) {
        promptState_.markShown(candidate);
        scheduleEvaluationNow(MeetingDetectionTrigger::promptStateChanged, generation);
    }
    co_return;
}

Task<void> MeetingDetectionService::markPromptAutoDismissed(MeetingCandidate candidate, std::int64_t generation) {
    if (isCurrent(generation)) {
        promptState_.markAutoDismissed(candidate, clock_.wallNow());
        log_.publicNotice("prompt_auto_dismissed");
        scheduleEvaluationNow(MeetingDetectionTrigger::promptStateChanged, generation);
    }
    co_return;
}

Task<void> MeetingDetectionService::markPromptUserDismissed(MeetingCandidate candidate, std::int64_t generation) {
    if (isCurrent(generation)) {
        promptState_.markUserDismissed(candidate);
        log_.publicNotice("prompt_suppressed", {LogPublicField::constant("reason", "user_dismissed")});
        scheduleEvaluationNow(MeetingDetectionTrigger::promptStateChanged, generation);
    }
    co_return;
}

Task<void> MeetingDetectionService::markPromptClosed(MeetingCandidate candidate, std::int64_t generation) {
    if (isCurrent(generation)) {
        promptState_.markClosed(candidate);
        scheduleEvaluationNow(MeetingDetectionTrigger::promptStateChanged, generation);
    }
    co_return;
}

Task<void> MeetingDetectionService::suppress(double seconds, std::int64_t generation) {
    if (isCurrent(generation)) {
        globalSuppressUntil_ = addingSeconds(clock_.wallNow(), seconds);
        co_await dismissVisiblePromptForSuppression(generation);
    }
}

Task<void> MeetingDetectionService::suppressWhileActive(std::int64_t generation) {
    if (isCurrent(generation)) {
        globalSuppressUntil_ = distantFuture();
        co_await dismissVisiblePromptForSuppression(generation);
    }
}

Task<void> MeetingDetectionService::resumeAfterCooldown(std::int64_t generation) {
    if (isCurrent(generation)) {
        globalSuppressUntil_ = addingSeconds(clock_.wallNow(), resumeCooldown);
        scheduleEvaluationNow(MeetingDetectionTrigger::promptStateChanged, generation);
    }
    co_return;
}

Task<void> MeetingDetectionService::dismissVisiblePromptForSuppression(std::int64_t generation) {
    if (!isCurrent(generation)) {
        co_return;
    }
    promptState_.resetVisiblePrompt();
    if (isCurrent(generation)) {
        co_await sendPrompt(MeetingPromptUpdate::hide(), generation);
    }
}

Task<void> MeetingDetectionService::sendPrompt(MeetingPromptUpdate update, std::int64_t generation) {
    // Named first: g++ 12 destroys some temporaries of a co_await expression twice.
    std::function<void()> deliver = [handler = promptHandler_, update = std::move(update), generation] {
        if (handler) {
            handler(update, generation);
        }
    };
    co_await runOn(main_, std::move(deliver));
}

bool MeetingDetectionService::isGloballySuppressed(DetectionDate now) {
    if (!globalSuppressUntil_) {
        return false;
    }
    if (now < *globalSuppressUntil_) {
        return true;
    }
    globalSuppressUntil_.reset();
    return false;
}

// MARK: the evaluation pass

std::vector<AudioProcessActivity> MeetingDetectionService::mergedAudioInputProcesses(
    const std::vector<AudioProcessActivity>& processes, const SensorAttributionSnapshot& sensorAttributions,
    const std::map<std::string, std::int32_t>& runningProcessIDsByBundleID) {
    std::set<std::string> listed;
    for (const auto& process : processes) {
        listed.insert(process.bundleID);
    }
    std::vector<AudioProcessActivity> merged = processes;
    const auto& browsers = MeetingCandidateResolver::browserApps();
    for (const std::string& bundleID : sensorAttributions.micBundleIDs) {  // a std::set: ascending order
        const auto browser = browsers.find(bundleID);
        if (browser == browsers.end() || listed.contains(bundleID) ||
            std::ranges::any_of(listed, [&](const std::string& b) { return extendsBundleIdentifier(b, bundleID); })) {
            continue;
        }
        const auto pid = runningProcessIDsByBundleID.find(bundleID);
        merged.push_back(AudioProcessActivity{pid != runningProcessIDsByBundleID.end() ? pid->second : 0, bundleID,
                                              browser->second, true, false, {}});
    }
    return merged;
}

void MeetingDetectionService::updateRefreshState(MeetingDetectionTrigger trigger, DetectionDate now,
                                                 bool mediaMicOrCamera, const MeetingDetectionEvaluationContext& context,
                                                 const MeetingCollectedSignals& collected,
                                                 const std::optional<MeetingCandidate>& candidate) {
    auto& state = signalRefreshState_;
    state.hasMicOrCameraSignal = mediaMicOrCamera;
    state.hasRecentBrowserMeeting = !collected.browserMeetings.empty();
    state.hasActiveCandidate = candidate.has_value() || context.isRecording || context.isStartingRecording;
    state.hasPromptVisible = context.promptVisibility.isVisible;
    state.hasCalendarEvent = context.calendarEvent.has_value();
    state.foregroundIsMeetingCapableApp =
        context.foregroundBundleID && (MeetingCandidateResolver::browserApps().contains(*context.foregroundBundleID) ||
                                       MeetingCandidateResolver::dedicatedApps().contains(*context.foregroundBundleID));
    state.lastSuspicionAt = refreshPolicy_.suspicionDate(trigger, state, now, candidate);
}

void MeetingDetectionService::logCandidateIfChanged(const std::optional<MeetingCandidate>& candidate) {
    const std::optional<std::string> id = candidate ? std::optional<std::string>(candidate->id) : std::nullopt;
    if (id == lastLoggedCandidateID_) {
        return;
    }
    lastLoggedCandidateID_ = id;
    if (candidate) {
        log_.publicNotice("candidate_detected", {LogPublicField::constant("platform", platformToken(candidate->platform))});
    }
}

void MeetingDetectionService::logSuppressionIfNeeded(const MeetingPromptDecision& decision) {
    if (!decision.candidate) {
        lastSuppressionLogKey_.reset();
        return;
    }
    const std::string key = decision.candidate->id + ":" + std::string(rawValue(decision.reason));
    if (key == lastSuppressionLogKey_) {
        return;
    }
    lastSuppressionLogKey_ = key;
    using Reason = MeetingPromptDecision::Reason;
    const auto logReason = [&](StaticText reason) {
        log_.publicNotice("prompt_suppressed", {LogPublicField::constant("reason", reason)});
    };
    switch (decision.reason) {
    case Reason::calendarNotificationVisible: logReason("calendar_notification_visible"); break;
    case Reason::recording: logReason("recording"); break;
    case Reason::autoDismissedSuppression: logReason("auto_dismissed"); break;
    case Reason::userDismissedSuppression: logReason("user_dismissed"); break;
    default: break;
    }
}

Task<void> MeetingDetectionService::evaluateNow(MeetingDetectionTrigger trigger, std::int64_t generation) {
    if (!isCurrent(generation)) {
        co_return;
    }
    const auto started = clock_.monotonicNow();
    const DetectionDate now = clock_.wallNow();
    const MeetingDetectionEvaluationContext context = co_await contextOn(main_, contextProvider_, now);
    if (!isCurrent(generation) || isCancelled()) {
        co_return;
    }
    if (!context.detectionEnabled) {
        co_await dismissVisiblePromptForSuppression(generation);
        co_return;
    }
    const std::string& self = resolver_.selfBundleID;
    const MeetingMediaSignals preliminary =
        MeetingMediaSignalFilter::apply(false, context.cameraActive, {}, context.sensorAttributions, self);
    signalRefreshState_.hasMicOrCameraSignal = preliminary.micActive || preliminary.cameraActive;
    signalRefreshState_.hasCalendarEvent = context.calendarEvent.has_value();
    signalRefreshState_.hasPromptVisible = context.promptVisibility.isVisible;
    const MeetingSignalRefreshDecision decision = refreshPolicy_.decision(trigger, signalRefreshState_, now);

    // The audio step runs on its own actor while this one collects the browsers.
    const Task<AudioAttributionResult> audioStep = audioAttributionService_->inputProcesses(decision.refreshAudioAttribution);
    audioStep.startDetached(audioAttributionService_->executor());
    const MeetingSignalRefreshState stateCopy = signalRefreshState_;
    const MeetingCollectedSignals collected =
        signalCollector_.collect(context.micDeviceID, context.runningApps, context.foregroundBundleID,
                                 decision.refreshBrowserMeetings, refreshPolicy_, stateCopy, now, clock_);
    const AudioAttributionResult audio = co_await audioStep;
    if (isCancelled() || !isCurrent(generation)) {
        co_return;
    }
    if (decision.refreshAudioAttribution) {
        signalRefreshState_.lastAudioAttributionRefreshAt = now;
    }
    if (decision.refreshBrowserMeetings) {
        signalRefreshState_.lastBrowserRefreshAt = now;
    }
    for (const std::string& bundleID : collected.allowedActiveTabProbes) {
        signalRefreshState_.lastActiveTabFallbackAttemptAtByBundleID[bundleID] = now;
    }

    const auto processes =
        mergedAudioInputProcesses(audio.processes, context.sensorAttributions, collected.runningProcessIDsByBundleID);
    const MeetingMediaSignals media =
        MeetingMediaSignalFilter::apply(collected.micActive && !context.isDictationCaptureActive, context.cameraActive,
                                        processes, context.sensorAttributions, self);
    const MeetingSignalSnapshot snapshot{.micActive = media.micActive,
                                         .cameraActive = media.cameraActive,
                                         .calendarEvent = context.calendarEvent,
                                         .runningApps = collected.runningApps,
                                         .browserMeetings = collected.browserMeetings,
                                         .audioInputProcesses = media.audioInputProcesses,
                                         .foregroundBundleID = context.foregroundBundleID,
                                         .now = now};
    const auto resolverStarted = clock_.monotonicNow();
    const std::optional<MeetingCandidate> raw = resolver_.resolve(snapshot);
    const double resolverSeconds = secondsSince(resolverStarted, clock_);
    const std::optional<MeetingCandidate> stabilized = mediaSessionTracker_->stabilize(raw, snapshot);
    if (isCancelled() || !isCurrent(generation)) {
        co_return;
    }
    std::optional<MeetingCandidate> candidate = stabilized;
    if (candidate && candidate->sourceBundleID && context.mutedBundleIDs.contains(*candidate->sourceBundleID)) {
        candidate.reset();
    }

    MeetingAutoStopSignalContext autoStop = MeetingAutoStopSignalContext::unavailable();
    autoStop.audioAttributionRefreshed = decision.refreshAudioAttribution;
    autoStop.browserMeetingsRefreshed = decision.refreshBrowserMeetings;
    for (const auto& process : media.audioInputProcesses) {
        if (process.isRunningInput) {
            autoStop.activeInputBundleIDs.insert(process.bundleID);
        }
    }
    autoStop.sensorMicBundleIDs = context.sensorAttributions.micBundleIDs;
    autoStop.sensorCameraBundleIDs = context.sensorAttributions.cameraBundleIDs;
    for (const auto& app : collected.runningApps) {
        autoStop.runningAppBundleIDs.insert(app.bundleID);
    }
    for (const auto& meeting : collected.browserMeetings) {
        autoStop.openMeetingURLs.insert(meeting.url);
    }
    autoStop.recentAudioDeviceChange = context.recentAudioDeviceChange;

    if (DetectionTraceRecorder* recorder = detectionTraceRecorderBox_.resolve(context.detectionTraceCaptureEnabled)) {
        recorder->record(snapshot, autoStop, candidate,
                         DetectionTraceEvent::RecordingState{.detectionEnabled = true,
                                                             .isRecording = context.isRecording,
                                                             .isStartingRecording = context.isStartingRecording,
                                                             .isCalendarNotificationVisible =
                                                                 context.isCalendarNotificationVisible});
    }
    if (isCurrent(generation)) {
        std::function<void()> deliver = [handler = activityHandler_,
                                         observation = MeetingActivityObservation{candidate, autoStop}, generation] {
            if (handler) {
                handler(observation, generation);
            }
        };
        co_await runOn(main_, std::move(deliver));
    }
    if (isCancelled() || !isCurrent(generation)) {
        co_return;
    }

    const std::optional<MeetingCandidate> promptCandidate = isGloballySuppressed(now) ? std::nullopt : candidate;
    logCandidateIfChanged(promptCandidate);
    updateRefreshState(trigger, now, media.micActive || media.cameraActive, context, collected, candidate);
    const MeetingPromptDecision prompt =
        promptState_.evaluate(promptCandidate, true, context.isRecording, context.isStartingRecording,
                              context.isCalendarNotificationVisible, context.promptVisibility, now);
    switch (prompt.action) {
    case MeetingPromptDecision::Action::show:
        if (!prompt.candidate) {
            co_return;
        }
        log_.publicNotice("prompt_shown", {LogPublicField::constant("platform", platformToken(prompt.candidate->platform))});
        if (latestLifecycleGeneration_ == generation) {
            MeetingPromptUpdate update = MeetingPromptUpdate::show(*prompt.candidate);
            co_await sendPrompt(std::move(update), generation);
        }
        break;
    case MeetingPromptDecision::Action::hide:
        if (latestLifecycleGeneration_ == generation) {
            co_await sendPrompt(MeetingPromptUpdate::hide(), generation);
        }
        break;
    case MeetingPromptDecision::Action::none: logSuppressionIfNeeded(prompt); break;
    }
    if (isCancelled() || !isCurrent(generation)) {
        co_return;
    }
    installFallbackEvaluationLoop(
        refreshPolicy_.decision(MeetingDetectionTrigger::fallbackTimer, signalRefreshState_, now).fallbackInterval,
        generation);
    log_.publicNotice("evaluation",
                      {LogPublicField::constant("trigger", MeetingDiagnosticTokens::trigger(trigger)),
                       LogPublicField::constant("mode", decision.mode == MeetingDetectionMode::idle
                                                            ? StaticText("idle")
                                                            : StaticText("suspicious")),
                       LogPublicField::milliseconds("browser_ms", wholeMilliseconds(collected.browserDuration)),
                       LogPublicField::milliseconds("audio_ms", wholeMilliseconds(audio.duration)),
                       LogPublicField::milliseconds("resolver_ms", wholeMilliseconds(resolverSeconds)),
                       LogPublicField::milliseconds("total_ms", wholeMilliseconds(secondsSince(started, clock_))),
                       LogPublicField::flag("refresh_browser", decision.refreshBrowserMeetings),
                       LogPublicField::flag("refresh_audio", decision.refreshAudioAttribution)});
}

}  // namespace tandrel
