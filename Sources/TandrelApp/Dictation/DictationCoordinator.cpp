#include "TandrelApp/Dictation/DictationCoordinator.hpp"

#include <cmath>
#include <utility>

#include "Concurrency/Sleep.hpp"
#include "Concurrency/SystemClock.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationPreparationError.hpp"
#include "TandrelApp/Configuration/OnboardingUseCase.hpp"
#include "TandrelApp/Dictation/DictationAudioCleanup.hpp"
#include "TandrelApp/Dictation/DictationVoiceNoteRecovery.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace Events = DictationAudioSessionEvents;

namespace {

constexpr double preparingIndicatorDelaySeconds = 0.12;
}  // namespace

std::shared_ptr<DictationCoordinator> DictationCoordinator::make(DictationCoordinatorEnvironment& app, Dependencies dependencies)
{
    std::shared_ptr<DictationCoordinator> coordinator(new DictationCoordinator(app, std::move(dependencies)));
    coordinator->wire();
    return coordinator;
}

DictationCoordinator::DictationCoordinator(DictationCoordinatorEnvironment& app, Dependencies dependencies)
    : app_(app),
      dependencies_(std::move(dependencies)),
      now_(dependencies_.now),
      latencyLogWriter_(dependencies_.latencyLogURL)
{
    if (dependencies_.clock == nullptr) {
        dependencies_.clock = &SystemClock::shared();
    }
    hotkeyMonitor_ = std::make_unique<HotkeyMonitor>(*dependencies_.hotkeySource, *dependencies_.clock, app_.mainExecutor());
    audioSessionManager_ = DictationAudioSessionManager::make(
        dependencies_.recorder, dependencies_.duckingController, dependencies_.mediaPlaybackController,
        dependencies_.routingController, std::make_shared<SerialQueue>("com.pavik.tandrel.dictation-audio-session-manager"),
        app_.mainExecutor(), DictationAudioSessionSchedulingHooks::standard(*dependencies_.clock), now_);
    currentOutputMode_ = defaultOutputMode();
}

DictationCoordinator::~DictationCoordinator()
{
    *alive_ = false;
    if (pendingPreparingIndicator_) {
        dependencies_.clock->cancelTimer(*pendingPreparingIndicator_);
    }
    audioSessionManager_->onEvent = nullptr;
}

void DictationCoordinator::wire()
{
    const std::weak_ptr<DictationCoordinator> weak = weak_from_this();
    const auto call = [weak](void (DictationCoordinator::*member)()) {
        return [weak, member] {
            if (const auto self = weak.lock()) {
                ((*self).*member)();
            }
        };
    };
    hotkeyMonitor_->onArm = call(&DictationCoordinator::arm);
    hotkeyMonitor_->onPrepare = call(&DictationCoordinator::prepare);
    hotkeyMonitor_->onStart = call(&DictationCoordinator::start);
    hotkeyMonitor_->onStop = call(&DictationCoordinator::stop);
    hotkeyMonitor_->onCancel = call(&DictationCoordinator::cancel);
    hotkeyMonitor_->onToggleStart = [weak] {
        if (const auto self = weak.lock()) {
            self->toggleStart();
        }
    };
    hotkeyMonitor_->onToggleStop = [weak] {
        if (const auto self = weak.lock()) {
            Log::app().publicNotice("toggle_dictation_stop");
            self->stop();
        }
    };
    // Events already arrive on the main executor, after the work that was running.
    audioSessionManager_->onEvent = [weak](const DictationAudioSessionEvent& event) {
        if (const auto self = weak.lock()) {
            self->handleAudioSessionEvent(event);
        }
    };
}

DictationOutputMode DictationCoordinator::defaultOutputMode() const
{
    return app_.config().onboardingUseCase == "voiceNotes" ? DictationOutputMode::voiceNote : DictationOutputMode::paste;
}

void DictationCoordinator::resetOutputMode()
{
    currentOutputMode_ = defaultOutputMode();
    app_.voiceNoteRecovery().releaseLeaseIfSettled();
}

bool DictationCoordinator::isStreamingBackend() const { return app_.selectedBackend().backend == "nemotron"; }

bool DictationCoordinator::isSpeakerRoute() const
{
    return dependencies_.routingController->cachedOutputRouteKind() == AudioOutputRouteKind::speakerLike;
}

// MARK: entry points

void DictationCoordinator::arm()
{
    if (app_.isTerminationAdmissionSealed() || !app_.requireDatabaseAvailable(DatabaseActionBoundary::dictation) ||
        meetingBusy() || app_.blockDictationForMeetingActivityIfNeeded()) {
        return;
    }
    if (!isLatencyTraceOpen()) {
        beginLatencyTrace("hotkey");
    }
    if (isStreamingBackend()) {
        return;
    }
    setState(DictationState::preparing);
    app_.suppressMeetingPrompts();
    app_.reevaluateMeetingDetection();
    if (!audioSessionManager_->hasActiveSession()) {
        audioSessionManager_->arm("hotkey_arm");
    }
}

void DictationCoordinator::prepare()
{
    if (app_.isTerminationAdmissionSealed() || !app_.requireDatabaseAvailable(DatabaseActionBoundary::dictation) ||
        meetingBusy() || app_.blockDictationForMeetingActivityIfNeeded()) {
        return;
    }
    Log::app().publicNotice("prepare");
    if (!isLatencyTraceOpen()) {
        beginLatencyTrace("prepare");
    }
    markLatency("prepare_requested");
    if (isStreamingBackend()) {
        return;
    }
    if (!audioSessionManager_->hasActiveSession()) {
        app_.suppressMeetingPrompts();
        app_.reevaluateMeetingDetection();
        setState(DictationState::preparing);
        audioSessionManager_->arm("hotkey_prepare");
    }
}

void DictationCoordinator::start()
{
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::dictation)) {
        audioSessionManager_->cancel("database-unavailable");
        setState(DictationState::idle);
        return;
    }
    if (meetingBusy() || app_.blockDictationForMeetingActivityIfNeeded()) {
        return;
    }
    if (!isStreamingBackend()) {
        Log::app().publicNotice("recording_start");
        app_.suppressMeetingPrompts();
        beginOutput(std::nullopt);
        startedAt_.reset();
        capturedContext_.reset();
        setState(DictationState::preparing);
        audioSessionManager_->beginRecording("hold-start", app_.config().muteSystemAudioDuringDictation,
                                             app_.config().pauseMediaDuringDictation);
        return;
    }
    audioSessionManager_->cancel("nemotron-hold-blocked");
    Log::app().publicNotice("hold_to_talk_blocked_for_nemotron_showing_warning");
    setState(DictationState::idle);
    app_.showWarning("Double-tap for Nemotron handsfree mode", "⚡", warningSeconds);
    app_.resumeMeetingPrompts();
    app_.reevaluateMeetingDetection();
    markLatency("nemotron_hold_blocked");
    closeLatencyTrace();
}

void DictationCoordinator::toggleStart(std::optional<DictationOutputMode> outputMode)
{
    if (app_.isTerminationAdmissionSealed()) {
        return;
    }
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::dictation)) {
        audioSessionManager_->cancel("database-unavailable");
        setState(DictationState::idle);
        return;
    }
    if (meetingBusy() || app_.blockDictationForMeetingActivityIfNeeded()) {
        return;
    }
    const DictationOutputMode mode = outputMode.value_or(defaultOutputMode());
    // A streaming Voice Note needs the recovery store to itself: what an earlier one left comes first.
    if (isStreamingBackend() && mode == DictationOutputMode::voiceNote &&
        !app_.voiceNoteRecovery().prepareOwnershipForStart()) {
        Log::app().publicNotice("voice_note_start_blocked_pending_recovery");
        app_.showWarning(voiceNoteRecoveryPendingWarning, "exclamationmark.lock", warningSeconds);
        return;
    }
    Log::app().publicNotice("toggle_dictation_start");
    if (!isLatencyTraceOpen()) {
        beginLatencyTrace("toggle");
    }
    markLatency("toggle_start");
    app_.suppressMeetingPrompts();
    beginOutput(mode);
    startedAt_.reset();
    capturedContext_.reset();
    setState(DictationState::preparing);
    if (isStreamingBackend()) {
        beginStreamingToggle();
        return;
    }
    audioSessionManager_->beginRecording("toggle", app_.config().muteSystemAudioDuringDictation,
                                         app_.config().pauseMediaDuringDictation);
}

void DictationCoordinator::stop()
{
    if (meetingBusy()) {
        cancelAudioSessionForMeetingRecordingIfNeeded();
        return;
    }
    if (nemotronStopRequestSessionID_ && nemotronStopRequestSessionID_ == nemotronStreamingSessionID_) {
        return;  // this streaming session's stop is already under way
    }
    const std::optional<UUID> session = audioSessionManager_->sessionHint();
    if (!isNemotronStreaming_ && !session && pendingStopRequested_) {
        return;  // the earlier stop's file is on its way; this one must not make it stale
    }
    Log::app().publicNotice("stop");
    const Date recordingStart = startedAt_.value_or(now_());
    startedAt_.reset();
    if (isNemotronStreaming_) {
        stopStreaming(recordingStart);
        return;
    }
    markLatency("sound_release_requested:stop");
    pendingStopSessionID_ = session;
    pendingReleaseSoundSessionID_.reset();
    if (app_.config().soundEnabled && isSpeakerRoute()) {
        pendingReleaseSoundSessionID_ = pendingStopSessionID_;
    }
    pendingStopStartedAt_ = recordingStart;
    audioSessionManager_->stop();
    if (!pendingStopSessionID_) {
        // No session was announced, so no file will be reported: waiting for one would keep the
        // dictation (and the quit) waiting for ever.
        clearPendingStop();
        resetToIdle();
        closeLatencyTrace();
        return;
    }
    pendingStopRequested_ = true;
}

void DictationCoordinator::cancel()
{
    if (meetingBusy()) {
        return;
    }
    Log::app().publicNotice("cancel");
    resetOutputMode();
    if (isNemotronStreaming_) {
        abandonStreamingSession(NemotronStreamingTermination::cancel);
    }
    audioSessionManager_->cancel("user-cancel");
    startedAt_.reset();
    capturedContext_.reset();
    clearPendingStop();
    setState(DictationState::idle);
    app_.resumeMeetingPrompts();
    app_.reevaluateMeetingDetection();
    markLatency("cancelled");
    closeLatencyTrace();
    syncRecorderWarmup(DictationWarmupIntent::postDictation(PostDictationTrigger::cancel));
}

void DictationCoordinator::toggleVoiceNoteRecording()
{
    if (startedAt_ || audioSessionManager_->hasActiveSession() || isNemotronStreaming_) {
        Log::app().publicNotice("toggle_dictation_stop");
        stop();
        return;
    }
    if (state_ == DictationState::idle) {
        toggleStart(DictationOutputMode::voiceNote);
    }
}

void DictationCoordinator::clearPendingStop()
{
    pendingStopSessionID_.reset();
    pendingStopStartedAt_.reset();
    pendingReleaseSoundSessionID_.reset();
    pendingStopRequested_ = false;
}

void DictationCoordinator::setState(DictationState state)
{
    ++preparingIndicatorGeneration_;
    if (pendingPreparingIndicator_) {
        dependencies_.clock->cancelTimer(*pendingPreparingIndicator_);
        pendingPreparingIndicator_.reset();
    }
    const bool changed = state_ != state;
    state_ = state;
    if (changed) {
        app_.publishDictationState(state);
    }
    if (state != DictationState::preparing) {
        app_.showDictationState(state);
        return;
    }
    // A preparation shorter than this never shows the preparing indicator.
    const std::weak_ptr<DictationCoordinator> weak = weak_from_this();
    const std::uint64_t generation = preparingIndicatorGeneration_;
    Executor& main = app_.mainExecutor();
    const auto alive = std::weak_ptr<bool>(alive_);
    pendingPreparingIndicator_ = dependencies_.clock->scheduleAfter(
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(preparingIndicatorDelaySeconds)),
        [weak, generation, &main, alive] {
            if (alive.expired()) {
                return;
            }
            main.post([weak, generation] {
                const auto self = weak.lock();
                if (self && self->preparingIndicatorGeneration_ == generation && self->state_ == DictationState::preparing) {
                    self->pendingPreparingIndicator_.reset();
                    self->app_.showDictationState(DictationState::preparing);
                }
            });
        });
}

// MARK: session events and meetings

void DictationCoordinator::handleAudioSessionEvent(const DictationAudioSessionEvent& event)
{
    if (const auto* latency = std::get_if<Events::Latency>(&event)) {
        markLatency(latency->name, latency->at);
    } else if (std::holds_alternative<Events::AcquiringAudio>(event)) {
        markLatency("acquiring_audio");
        activatePreparingIndicator();
    } else if (const auto* active = std::get_if<Events::StreamActive>(&event)) {
        handleStreamActive(active->capturedAt);
    } else if (const auto* speech = std::get_if<Events::SpeechDetected>(&event)) {
        markLatency("ui_speech_active", speech->capturedAt);
    } else if (const auto* stopped = std::get_if<Events::Stopped>(&event)) {
        if (!pendingStopRequested_ || pendingStopSessionID_ != stopped->sessionID) {
            Log::app().publicNotice("ignoring_stale_stopped_event");
            if (stopped->wavURL) {
                deleteQuietly(*stopped->wavURL);
            }
            return;
        }
        if (audioSessionManager_->sessionHint()) {
            Log::app().publicNotice("ignoring_stopped_event_while_a_new_session_is");
            if (stopped->wavURL) {
                deleteQuietly(*stopped->wavURL);
            }
            return;
        }
        const Date recordingStart = pendingStopStartedAt_.value_or(startedAt_.value_or(now_()));
        pendingStopSessionID_.reset();
        pendingStopStartedAt_.reset();
        pendingStopRequested_ = false;
        finishStandardStop(stopped->wavURL, recordingStart);
    } else if (const auto* restored = std::get_if<Events::AudioRestored>(&event)) {
        if (!pendingReleaseSoundSessionID_ || pendingReleaseSoundSessionID_ != restored->sessionID) {
            return;
        }
        pendingReleaseSoundSessionID_.reset();
        if (!audioSessionManager_->sessionHint() && app_.config().soundEnabled && isSpeakerRoute()) {
            app_.playSound("Purr");
        }
    } else if (const auto* failed = std::get_if<Events::Failed>(&event)) {
        Log::app().publicError("recorder_start_failed");
        // Until a recorder panel exists the desktop notification is the only place the user learns of it.
        app_.showWarning("Dictation couldn’t record: " + failed->errorDescription, "!", warningSeconds);
        resetOutputMode();
        startedAt_.reset();
        capturedContext_.reset();
        clearPendingStop();
        setState(DictationState::idle);
        app_.resumeMeetingPrompts();
        app_.reevaluateMeetingDetection();
        markLatency("audio_session_failed");
        closeLatencyTrace();
    }
}

void DictationCoordinator::cancelAudioSessionForMeetingRecordingIfNeeded()
{
    if (!audioSessionManager_->hasActiveSession() && !isNemotronStreaming_) {
        return;
    }
    Log::app().publicNotice("cancelling_dictation_audio_session_because_meeting_is_active");
    if (isNemotronStreaming_) {
        abandonStreamingSession(NemotronStreamingTermination::meetingTakeover);
        audioSessionManager_->endExternalSession("meeting-active");
    } else {
        audioSessionManager_->cancel("meeting-active");
    }
    startedAt_.reset();
    capturedContext_.reset();
    clearPendingStop();
    resetOutputMode();
    setState(DictationState::idle);
    if (app_.isMeetingActivityIdle()) {
        app_.resumeMeetingPrompts();
    } else {
        app_.suppressMeetingPrompts();
    }
    app_.reevaluateMeetingDetection();
    markLatency("meeting_active_cancel");
    closeLatencyTrace();
    syncRecorderWarmup(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::meetingStateChanged));
}

bool DictationCoordinator::canPrimeRecorder() const
{
    if (!app_.isDatabaseAvailable() || !app_.config().hasCompletedOnboarding || !app_.hasStarted()) {
        return false;
    }
    const OnboardingUseCase useCase =
        fromRawValue<OnboardingUseCase>(app_.config().onboardingUseCase).value_or(OnboardingUseCase::dictation);
    if (useCase != OnboardingUseCase::voiceNotes && !includesDictation(useCase)) {
        return false;
    }
    return app_.isMicrophoneAuthorized() && state_ == DictationState::idle && !app_.isComputerUseCommandActive() &&
           app_.isMeetingActivityIdle();
}

void DictationCoordinator::syncRecorderWarmup(DictationWarmupIntent intent, double delaySeconds)
{
    if (app_.isTerminationAdmissionSealed()) {
        return;
    }
    audioSessionManager_->refreshRoute(intent, delaySeconds, canPrimeRecorder() && !isStreamingBackend());
}

void DictationCoordinator::stopForDatabaseOutage()
{
    if (startedAt_ || audioSessionManager_->hasActiveSession() || isNemotronStreaming_) {
        stop();
        return;
    }
    audioSessionManager_->cancel("database-unavailable");
    setState(DictationState::idle);
    app_.resumeMeetingPrompts();
}

// MARK: latency

void DictationCoordinator::beginLatencyTrace(const std::string& reason)
{
    latencyTraceID_ = UUID::random();
    latencyTraceStartedAt_ = now_();
    markLatency("trace_begin:" + reason, *latencyTraceStartedAt_);
}

void DictationCoordinator::closeLatencyTrace()
{
    latencyTraceID_.reset();
    latencyTraceStartedAt_.reset();
}

void DictationCoordinator::markLatency(const std::string& name, Date at)
{
    appendLatencySample(DictationLatencyEvent(name), at, std::nullopt);
}

void DictationCoordinator::markPowerLatency(const DictationLatencyEvent& event, std::int64_t power, Date at)
{
    appendLatencySample(event, at, power);
}

// A sample with a level is a power sample: its own log line, and the level in the file's line.
void DictationCoordinator::appendLatencySample(const DictationLatencyEvent& event, Date at, std::optional<std::int64_t> power)
{
    if (!latencyTraceID_ || !latencyTraceStartedAt_) {
        return;
    }
    const auto elapsed = static_cast<std::int64_t>(std::trunc((at - *latencyTraceStartedAt_).count() * 1000.0));
    const AudioOutputRouteKind kind = dependencies_.routingController->cachedOutputRouteKind();
    const auto route = [kind]() -> LogPublicField {
        switch (kind) {
            case AudioOutputRouteKind::speakerLike: return LogPublicField::constant("route", "speaker");
            case AudioOutputRouteKind::headphoneLike: return LogPublicField::constant("route", "headphone");
            case AudioOutputRouteKind::unknown: break;
        }
        return LogPublicField::constant("route", "unknown");
    }();
    if (power) {
        Log::dictationLatency().publicNotice(
            "power_sample", {LogPublicField::milliseconds("elapsed", elapsed), LogPublicField::count("db", *power), route});
    } else {
        Log::dictationLatency().publicNotice("latency_sample", {LogPublicField::milliseconds("elapsed", elapsed), route});
    }
    const std::string routeText = kind == AudioOutputRouteKind::speakerLike     ? "speaker"
                                  : kind == AudioOutputRouteKind::headphoneLike ? "headphone"
                                                                                : "unknown";
    latencyLogWriter_.append(event, *latencyTraceID_, elapsed, routeText, power);
}

// MARK: quit

bool DictationCoordinator::canTerminateApplicationSafely() const
{
    // A voice note that still owns the microphone would lose its audio: the user stops it first.
    const bool capturing = startedAt_.has_value() || audioSessionManager_->hasActiveSession() || isNemotronStreaming_;
    return !(capturing && currentOutputMode_ == DictationOutputMode::voiceNote) &&
           app_.voiceNoteRecovery().canTerminateApplicationSafely();
}

Task<void> DictationCoordinator::settleCaptureForApplicationTermination()
{
    const auto self = shared_from_this();
    if (startedAt_ || audioSessionManager_->hasActiveSession() || isNemotronStreaming_) {
        stop();
    }
    // The stop's file arrives as an event; its transcription then runs as a task of its own. A
    // streaming stop drains its controller first, then its clean-up stores the text.
    const auto deadline = dependencies_.clock->monotonicNow() + std::chrono::seconds(30);
    const auto streamingStopInFlight = [this] { return isNemotronStreaming_ && nemotronStopRequestSessionID_.has_value(); };
    while (pendingStopRequested_ || !activeTranscriptionTasks_.empty() || !nemotronLeaseAcquisitionTasks_.empty() ||
           !nemotronCleanupTasks_.empty() || streamingStopInFlight()) {
        const auto owned = !activeTranscriptionTasks_.empty()       ? &activeTranscriptionTasks_
                           : !nemotronCleanupTasks_.empty()         ? &nemotronCleanupTasks_
                           : !nemotronLeaseAcquisitionTasks_.empty() ? &nemotronLeaseAcquisitionTasks_
                                                                     : nullptr;
        if (owned != nullptr) {
            const Task<void> running = owned->begin()->second;
            try {
                co_await running;
            } catch (...) {
                // its own failure path has run; only its end matters here
            }
            continue;
        }
        if (dependencies_.clock->monotonicNow() >= deadline) {
            throw ApplicationTerminationPreparationError(ApplicationTerminationPreparationError::Case::dictationDidNotSettle);
        }
        co_await tandrel::sleep(*dependencies_.clock, std::chrono::milliseconds(10));
    }
}

Task<void> DictationCoordinator::settleRecorderGraphForApplicationTermination()
{
    return audioSessionManager_->settleRecorderGraphForApplicationTermination();
}

bool DictationCoordinator::hasSettledOwnersForApplicationTermination() const
{
    return activeTranscriptionTasks_.empty() && !pendingStopRequested_ && streamingWorkIsSettled() &&
           canTerminateApplicationSafely() && audioSessionManager_->isRecorderGraphQuiescentForApplicationTermination();
}

void DictationCoordinator::reopenRecorderGraphAfterApplicationTerminationAbort()
{
    audioSessionManager_->reopenRecorderGraphAfterApplicationTerminationAbort();
}

}  // namespace tandrel
