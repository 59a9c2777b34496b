#include "TandrelApp/Dictation/DictationAudioSessionManager.hpp"

#include <exception>
#include <utility>

#include "Concurrency/Sleep.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace Events = DictationAudioSessionEvents;

namespace {

constexpr const char* noAudioBufferDescription = "Microphone capture did not deliver audio.";

std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "Unknown error.";
    }
}

// A coroutine of its own, not a capturing lambda: the lambda may be gone while the sleep runs.
Task<void> sleepFor(Clock& clock, double seconds)
{
    co_await tandrel::sleep(clock, std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

std::string_view eventName(const DictationAudioSessionEvent& event)
{
    static constexpr std::string_view names[] = {"armed",   "acquiringAudio", "streamActive", "speechDetected",
                                                 "noAudioTimeout", "stopped", "audioRestored", "cancelled",
                                                 "failed",  "latency"};
    return names[event.index()];
}

DictationAudioSessionSchedulingHooks DictationAudioSessionSchedulingHooks::standard(Clock& clock)
{
    return {[&clock](double seconds) { return sleepFor(clock, seconds); }};
}

std::shared_ptr<DictationAudioSessionManager> DictationAudioSessionManager::make(
    std::shared_ptr<DictationAudioRecording> recorder, std::shared_ptr<AudioDuckingManaging> duckingController,
    std::shared_ptr<MediaPlaybackManaging> mediaPlaybackController, std::shared_ptr<DictationAudioRouting> routingController,
    std::shared_ptr<SerialQueue> queue, Executor& eventQueue, DictationAudioSessionSchedulingHooks schedulingHooks,
    DateClock now)
{
    std::shared_ptr<DictationAudioSessionManager> manager(new DictationAudioSessionManager(
        std::move(recorder), std::move(duckingController), std::move(mediaPlaybackController), std::move(routingController),
        std::move(queue), eventQueue, std::move(schedulingHooks), std::move(now)));
    manager->installRecorderCallbacks();
    return manager;
}

DictationAudioSessionManager::DictationAudioSessionManager(
    std::shared_ptr<DictationAudioRecording> recorder, std::shared_ptr<AudioDuckingManaging> duckingController,
    std::shared_ptr<MediaPlaybackManaging> mediaPlaybackController, std::shared_ptr<DictationAudioRouting> routingController,
    std::shared_ptr<SerialQueue> queue, Executor& eventQueue, DictationAudioSessionSchedulingHooks schedulingHooks,
    DateClock now)
    : recorder_(std::move(recorder)),
      duckingController_(std::move(duckingController)),
      mediaPlaybackController_(std::move(mediaPlaybackController)),
      routingController_(std::move(routingController)),
      queue_(std::move(queue)),
      mediaQueue_(std::make_shared<SerialQueue>("com.pavik.tandrel.media-playback")),
      eventQueue_(eventQueue),
      schedulingHooks_(std::move(schedulingHooks)),
      now_(std::move(now))
{
    routeSnapshot_ = makeRouteSnapshot(false);
}

DictationAudioSessionManager::~DictationAudioSessionManager()
{
    recorder_->onFirstCapturedAudioBuffer = nullptr;
    recorder_->onFirstSpeechDetected = nullptr;
    recorder_->onNoAudioTimeout = nullptr;
    recorder_->onRecordingFailed = nullptr;
    recorder_->onLatencyEvent = nullptr;
}

void DictationAudioSessionManager::installRecorderCallbacks()
{
    const std::weak_ptr<DictationAudioSessionManager> weak = weak_from_this();
    const auto hop = [weak](auto work) {
        if (const auto self = weak.lock()) {
            self->queue_->async([weak, work = std::move(work)] {
                if (const auto alive = weak.lock()) {
                    work(*alive);
                }
            });
        }
    };
    recorder_->onFirstCapturedAudioBuffer = [hop](Date at) { hop([at](auto& self) { self.handleFirstAudioBuffer(at); }); };
    recorder_->onFirstSpeechDetected = [hop](Date at) { hop([at](auto& self) { self.handleFirstSpeech(at); }); };
    recorder_->onNoAudioTimeout = [hop](Date at) { hop([at](auto& self) { self.handleNoAudioTimeout(at); }); };
    recorder_->onRecordingFailed = [hop](const Error& error, const UUID& run) {
        hop([description = std::string(error.what()), run](auto& self) { self.handleRecordingFailure(description, run); });
    };
    recorder_->onLatencyEvent = [weak](std::string_view name, Date at) {
        if (const auto self = weak.lock()) {
            self->marker(std::string(name), at);
        }
    };
}

// MARK: caller side

bool DictationAudioSessionManager::hasActiveSession() const
{
    std::lock_guard guard(sessionHintLock_);
    return sessionHint_.has_value() || externalSessionHint_;
}

std::optional<UUID> DictationAudioSessionManager::sessionHint() const
{
    std::lock_guard guard(sessionHintLock_);
    return sessionHint_;
}

UUID DictationAudioSessionManager::ensureSession()
{
    std::lock_guard guard(sessionHintLock_);
    if (!sessionHint_) {
        sessionHint_ = UUID::random();
    }
    return *sessionHint_;
}

bool DictationAudioSessionManager::sessionHintMatches(const UUID& id) const
{
    std::lock_guard guard(sessionHintLock_);
    return sessionHint_ == id;
}

void DictationAudioSessionManager::clearSessionHint(const std::optional<UUID>& id)
{
    std::lock_guard guard(sessionHintLock_);
    if (!id || sessionHint_ == id) {
        sessionHint_.reset();
    }
}

void DictationAudioSessionManager::arm(std::string source)
{
    const UUID id = ensureSession();
    emit(Events::Armed{id, source});
    marker("ui_armed");
    queue_->async([self = shared_from_this(), id, source = std::move(source)] { self->armStep(id, source); });
}

void DictationAudioSessionManager::beginRecording(std::string mode, bool duckingEnabled, bool mediaPauseEnabled)
{
    const UUID id = ensureSession();
    queue_->async([self = shared_from_this(), id, mode = std::move(mode), duckingEnabled, mediaPauseEnabled] {
        self->beginRecordingStep(id, mode, duckingEnabled, mediaPauseEnabled);
    });
}

void DictationAudioSessionManager::beginExternalSession(std::string source, bool duckingEnabled, bool mediaPauseEnabled)
{
    {
        std::lock_guard guard(sessionHintLock_);
        externalSessionHint_ = true;
    }
    queue_->async([self = shared_from_this(), source = std::move(source), duckingEnabled, mediaPauseEnabled] {
        self->externalBeginStep(source, duckingEnabled, mediaPauseEnabled);
    });
}

void DictationAudioSessionManager::endExternalSession(std::string reason)
{
    {
        std::lock_guard guard(sessionHintLock_);
        externalSessionHint_ = false;
    }
    queue_->async([self = shared_from_this(), reason = std::move(reason)] { self->externalEndStep(reason); });
}

void DictationAudioSessionManager::stop()
{
    queue_->async([self = shared_from_this()] { self->stopStep(); });
}

void DictationAudioSessionManager::cancel(std::string reason)
{
    queue_->async([self = shared_from_this(), reason = std::move(reason)] { self->cancelStep(reason); });
}

DictationAudioSessionState DictationAudioSessionManager::stateForTesting() const
{
    return queue_->sync([this] { return state_; });
}

// MARK: queue steps

void DictationAudioSessionManager::ensureSessionStateLocked(const UUID& id)
{
    if (!state_.sessionID) {
        state_ = {DictationAudioSessionState::Case::armed, id};
    }
    if (failedSessionID_ && *failedSessionID_ != id) {
        failedSessionID_.reset();
    }
}

std::optional<std::string> DictationAudioSessionManager::warmActivationRefusal() const
{
    if (routeSnapshot_.routeKind != AudioOutputRouteKind::speakerLike || routeSnapshot_.preferredInputDeviceID) {
        return "app_scoped_route";
    }
    if (!routeSnapshot_.systemDefaultInputIsBuiltIn) {
        return "risky_default_input";
    }
    return std::nullopt;
}

DictationAudioSessionManager::RouteSnapshot DictationAudioSessionManager::makeRouteSnapshot(bool refreshInput)
{
    RouteSnapshot snapshot;
    snapshot.preferredInputDeviceID = refreshInput ? routingController_->preferredInputDeviceIDForDictation()
                                                   : routingController_->cachedPreferredInputDeviceIDForDictation();
    snapshot.routeKind = routingController_->cachedOutputRouteKind();
    snapshot.systemDefaultInputIsBuiltIn = routingController_->cachedDefaultInputIsBuiltIn();
    snapshot.debugDescription = routingController_->currentRouteDebugDescription();
    return snapshot;
}

void DictationAudioSessionManager::armStep(const UUID& id, const std::string& source)
{
    warmupTasks_->bumpRequestGeneration();
    if (!sessionHintMatches(id)) {
        marker("stale_session_ignored:" + source);
        return;
    }
    ensureSessionStateLocked(id);
    if (!isCurrent(id)) {
        return;
    }
    state_ = {DictationAudioSessionState::Case::armed, id};
    routeSnapshot_ = makeRouteSnapshot(true);
    marker("route_snapshot " + routeSnapshot_.debugDescription);
    recorder_->setPreferredInputDeviceID(routeSnapshot_.preferredInputDeviceID);
    if (const auto refusal = warmActivationRefusal()) {
        recorder_->setKeepsAudioGraphWarm(false);
        if (!routeSnapshot_.preferredInputDeviceID) {
            marker("activation_skipped:" + source + ":" + *refusal);
        } else {
            recorder_->beginExplicitWarmup(routeSnapshot_.preferredInputDeviceID);
            marker("activation_async_prepare_started:" + source + ":app_scoped_route");
        }
    } else {
        recorder_->setKeepsAudioGraphWarm(true);
        marker("activation_begin:" + source);
        try {
            recorder_->activateWarmEngine(routeSnapshot_.preferredInputDeviceID);
        } catch (...) {
            const std::string description = describe(std::current_exception());
            marker("activation_failed:" + source);
            failCurrentSession(description);
            return;
        }
        marker("activation_end:" + source);
    }
    Log::dictationSession().publicNotice("armed_source");
}

void DictationAudioSessionManager::beginRecordingStep(const UUID& id, const std::string& mode, bool duckingEnabled,
                                                      bool mediaPauseEnabled)
{
    using Case = DictationAudioSessionState::Case;
    warmupTasks_->bumpRequestGeneration();
    if (!sessionHintMatches(id) || failedSessionID_ == id) {
        marker("stale_session_ignored:" + mode);
        return;
    }
    const DictationAudioSessionState previous = state_;
    ensureSessionStateLocked(id);
    if (!isCurrent(id)) {
        return;
    }
    if (previous.state == Case::acquiringAudio || previous.state == Case::streamActive ||
        previous.state == Case::speechDetected) {
        marker("activation_reused:" + mode);
        return;
    }
    state_ = {Case::acquiringAudio, id};
    emit(Events::AcquiringAudio{id});
    marker("threshold_met:" + mode);
    routeSnapshot_ = makeRouteSnapshot(true);
    if (previous.state == Case::armed) {
        marker("route_snapshot_refreshed:" + mode + " " + routeSnapshot_.debugDescription);
    }
    pauseMediaAndDuck(duckingEnabled, mediaPauseEnabled);
    recorder_->setPreferredInputDeviceID(routeSnapshot_.preferredInputDeviceID);
    const auto refusal = warmActivationRefusal();
    recorder_->setKeepsAudioGraphWarm(!refusal);
    marker("activation_begin:" + mode);
    try {
        if (!refusal) {
            recorder_->activateWarmEngine(routeSnapshot_.preferredInputDeviceID);
        } else {
            marker("activation_prepare_skipped:" + mode + ":" + *refusal);
        }
        activeRecorderRunID_ = recorder_->start();
    } catch (...) {
        const std::string description = describe(std::current_exception());
        marker("activation_failed:" + mode);
        recorder_->cancel();
        failCurrentSession(description);
        return;
    }
    marker("activation_end:" + mode);
    Log::dictationSession().publicNotice("recording_mode");
}

void DictationAudioSessionManager::pauseMediaAndDuck(bool duckingEnabled, bool mediaPauseEnabled)
{
    const auto routeKind = routeSnapshot_.routeKind;
    mediaQueue_->sync([this, mediaPauseEnabled, routeKind] {
        mediaPlaybackController_->beginDictationMediaPause(mediaPauseEnabled, routeKind);
    });
    beginDuckingIfNeeded(duckingEnabled);
    duckingController_->ensureCurrentDefaultDucked();
}

void DictationAudioSessionManager::beginDuckingIfNeeded(bool duckingEnabled)
{
    duckingEnabledForSession_ = duckingEnabled && routeSnapshot_.routeKind != AudioOutputRouteKind::headphoneLike;
    marker(duckingEnabledForSession_ ? "duck_begin" : "duck_skip");
    duckingController_->beginDictationDucking(duckingEnabledForSession_);
}

void DictationAudioSessionManager::externalBeginStep(const std::string& source, bool duckingEnabled, bool mediaPauseEnabled)
{
    warmupTasks_->bumpRequestGeneration();
    externalSessionActive_ = true;
    routeSnapshot_ = makeRouteSnapshot(true);
    marker("external_begin:" + source);
    pauseMediaAndDuck(duckingEnabled, mediaPauseEnabled);
}

void DictationAudioSessionManager::externalEndStep(const std::string& reason)
{
    if (!externalSessionActive_) {
        return;
    }
    externalSessionActive_ = false;
    marker("external_end:" + reason);
    restoreSessionAudioState({});
    routingController_->refreshRouteAfterDictationSession();
    duckingEnabledForSession_ = false;
}

void DictationAudioSessionManager::endSessionAudio()
{
    restoreSessionAudioState({});
    routingController_->refreshRouteAfterDictationSession();
    duckingEnabledForSession_ = false;
}

void DictationAudioSessionManager::stopStep()
{
    const std::optional<UUID> sid = state_.sessionID;
    if (!sid) {
        endSessionAudio();
        return;
    }
    marker("stop");
    recorder_->setKeepsAudioGraphWarm(false);
    const std::optional<std::filesystem::path> wavURL = recorder_->stop();
    activeRecorderRunID_.reset();
    recorder_->setPreferredInputDeviceID(std::nullopt);
    state_ = {};
    clearSessionHint(sid);
    emit(Events::Stopped{sid, wavURL});
    const std::weak_ptr<DictationAudioSessionManager> weak = weak_from_this();
    restoreSessionAudioState([weak, sid] {
        if (const auto self = weak.lock()) {
            self->emit(Events::AudioRestored{sid});
        }
    });
    routingController_->refreshRouteAfterDictationSession();
    duckingEnabledForSession_ = false;
}

void DictationAudioSessionManager::cancelStep(const std::string& reason)
{
    const std::optional<UUID> sid = state_.sessionID;
    recorder_->setKeepsAudioGraphWarm(false);
    recorder_->cancel();
    activeRecorderRunID_.reset();
    recorder_->setPreferredInputDeviceID(std::nullopt);
    state_ = {};
    externalSessionActive_ = false;
    clearSessionHint(sid);
    {
        std::lock_guard guard(sessionHintLock_);
        externalSessionHint_ = false;
    }
    endSessionAudio();
    marker("cancelled:" + reason);
    emit(Events::Cancelled{sid, reason});
}

void DictationAudioSessionManager::handleFirstAudioBuffer(Date capturedAt)
{
    using Case = DictationAudioSessionState::Case;
    if (!state_.sessionID) {
        return;
    }
    if (state_.state == Case::armed || state_.state == Case::acquiringAudio) {
        state_.state = Case::streamActive;
    }
    marker("first_buffer", capturedAt);
    emit(Events::StreamActive{*state_.sessionID, capturedAt});
}

void DictationAudioSessionManager::handleFirstSpeech(Date capturedAt)
{
    if (!state_.sessionID) {
        return;
    }
    state_.state = DictationAudioSessionState::Case::speechDetected;
    marker("first_speech", capturedAt);
    emit(Events::SpeechDetected{*state_.sessionID, capturedAt});
}

void DictationAudioSessionManager::handleNoAudioTimeout(Date at)
{
    using Case = DictationAudioSessionState::Case;
    if (!state_.sessionID) {
        return;
    }
    marker("no_audio_timeout", at);
    if (state_.state == Case::armed || state_.state == Case::acquiringAudio) {
        recorder_->setKeepsAudioGraphWarm(false);
        recorder_->cancel();
        failCurrentSession(noAudioBufferDescription);
        return;
    }
    emit(Events::NoAudioTimeout{*state_.sessionID, at});
}

void DictationAudioSessionManager::handleRecordingFailure(const std::string& errorDescription, const UUID& recorderRunID)
{
    if (!state_.sessionID || activeRecorderRunID_ != recorderRunID) {
        return;
    }
    marker("recorder_failed");
    recorder_->setKeepsAudioGraphWarm(false);
    recorder_->cancel();
    failCurrentSession(errorDescription);
}

void DictationAudioSessionManager::failCurrentSession(const std::string& errorDescription)
{
    const std::optional<UUID> sid = state_.sessionID;
    if (sid) {
        failedSessionID_ = sid;
    }
    state_ = {};
    activeRecorderRunID_.reset();
    recorder_->setPreferredInputDeviceID(std::nullopt);
    clearSessionHint(sid);
    endSessionAudio();
    emit(Events::Failed{sid, errorDescription});
}

void DictationAudioSessionManager::restoreSessionAudioState(std::function<void()> completion)
{
    // Ducking first, media after it, the listener last.
    duckingController_->restoreDictationDucking(
        [media = mediaPlaybackController_, mediaQueue = mediaQueue_, completion = std::move(completion)] {
            mediaQueue->async([media, completion] {
                media->restoreDictationMediaPause();
                if (completion) {
                    completion();
                }
            });
        });
}

void DictationAudioSessionManager::marker(std::string name, Date at)
{
    emit(Events::Latency{std::move(name), at});
}

void DictationAudioSessionManager::emit(DictationAudioSessionEvent event)
{
    const std::weak_ptr<DictationAudioSessionManager> weak = weak_from_this();
    eventQueue_.post([weak, event = std::move(event)] {
        const auto self = weak.lock();
        if (self && self->onEvent) {
            self->onEvent(event);
        }
    });
}

}  // namespace tandrel
