// Streaming dictation with the "nemotron" engine: the engine lease, the controller and its hooks,
// the words typed as they arrive, the stop that stores the text once the engine is given back,
// and the failures, which end the session without a transcript (there is no fallback to the
// standard path).
#include <algorithm>
#include <cmath>
#include <utility>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/Dictation/DictationCoordinator.hpp"
#include "TandrelApp/Dictation/DictationVoiceNoteRecovery.hpp"
#include "TandrelApp/Dictation/StreamingDictationDiagnostics.hpp"
#include "TandrelApp/Transcription/FillerWordFilter.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelCore/Foundation/ICUGraphemes.hpp"
#include "TandrelCore/Foundation/ICUText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using StopFinalization = StreamingDictationController::StopFinalization;

constexpr double stopStreamStateTimeoutSeconds = 1.0;
constexpr double stopDrainTimeoutSeconds = 1.0;

// `text` without its first `count` user-perceived characters.
std::string withoutLeadingCharacters(const std::string& text, std::int64_t count)
{
    if (count <= 0) {
        return text;
    }
    const icu::UnicodeString unicode = icuString(text);
    const std::vector<std::int32_t> ends = graphemeEnds(unicode);
    if (static_cast<std::size_t>(count) >= ends.size()) {
        return {};
    }
    return utf8String(unicode.tempSubString(ends[static_cast<std::size_t>(count) - 1]));
}

std::string errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return thrown.what();
    } catch (...) {
    }
    return "unknown error";
}

Task<void> quiesceController(std::shared_ptr<StreamingDictationController> controller, bool cancelPending)
{
    if (!controller) {
        co_return;
    }
    if (cancelPending) {
        controller->resetActiveSession(true);
    }
    co_await controller->taskTracker().waitForQuiescence(cancelPending);
}

Task<void> releaseLease(std::shared_ptr<TranscriptionCoordinator> transcription, std::shared_ptr<NemotronStreamingLease> lease)
{
    co_await transcription->endNemotronStreaming(std::move(lease));
}

}  // namespace

bool DictationCoordinator::streamingSessionMatches(const std::optional<UUID>& sessionID) const
{
    return isNemotronStreaming_ && nemotronStreamingSessionID_ == sessionID;
}

// MARK: start

void DictationCoordinator::beginStreamingToggle()
{
    const UUID sessionID = UUID::random();
    isNemotronStreaming_ = true;
    nemotronStreamingSessionID_ = sessionID;
    nemotronStopRequestSessionID_.reset();
    nemotronStoppedAt_.reset();
    previousStreamText_.clear();
    startedAt_ = now_();
    markLatency("sound_start_requested:nemotron-toggle");
    if (app_.config().soundEnabled && isSpeakerRoute()) {
        app_.playSound("Tink");
    }
    setState(DictationState::recording);
    showLevel();
    // The streaming recorder owns the microphone; the session manager only ducks, pauses media and tracks it.
    audioSessionManager_->beginExternalSession("nemotron-toggle", app_.config().muteSystemAudioDuringDictation,
                                               app_.config().pauseMediaDuringDictation);
    app_.reevaluateMeetingDetection();
    Log::app().publicNotice("nemotron_streaming_toggle_mode_active");
    startNemotronStreamingAsync(sessionID, app_.selectedBackend());
}

void DictationCoordinator::startNemotronStreamingAsync(UUID sessionID, const BackendOption& backend)
{
    const Task<void> task = acquireNemotronLease(weak_from_this(), sessionID, backend);
    nemotronLeaseAcquisitionTasks_.insert_or_assign(sessionID, task);
    task.startDetached(app_.mainExecutor());
}

Task<void> DictationCoordinator::acquireNemotronLease(std::weak_ptr<DictationCoordinator> weak, UUID sessionID,
                                                      BackendOption backend)
{
    std::shared_ptr<TranscriptionCoordinator> transcription;
    if (const auto self = weak.lock()) {
        transcription = self->app_.transcriptionCoordinator();
    } else {
        co_return;
    }
    std::shared_ptr<NemotronStreamingLease> lease;
    std::exception_ptr failure;
    try {
        // Waits for the single permit of the speech-model gate, which the lease then keeps.
        lease = co_await transcription->beginNemotronStreaming(std::move(backend));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_await attachNemotronLease(weak, sessionID, transcription, std::move(lease));
    } else if (isCancellationError(failure)) {
        Log::app().publicNotice("nemotron_streaming_lease_acquisition_cancelled");
    } else if (const auto self = weak.lock(); self && self->streamingSessionMatches(sessionID)) {
        Log::app().publicError("nemotron_streaming_lease_acquisition_failed");
        // The engine's own reason (an engine that cannot run here says so) is what the user needs.
        self->handleNemotronStreamingStartFailure("Dictation couldn’t start: " + errorText(failure));
    }
    if (const auto self = weak.lock()) {
        self->nemotronLeaseAcquisitionTasks_.erase(sessionID);
    }
}

Task<void> DictationCoordinator::attachNemotronLease(std::weak_ptr<DictationCoordinator> weak, UUID sessionID,
                                                     std::shared_ptr<TranscriptionCoordinator> transcription,
                                                     std::shared_ptr<NemotronStreamingLease> lease)
{
    bool coordinatorGone = false;
    std::shared_ptr<NemotronStreamingCleanup> cleanup;
    std::shared_ptr<StreamingDictationController> controller;
    if (const auto self = weak.lock(); !self) {
        coordinatorGone = true;
    } else if (isCancelled() || !self->streamingSessionMatches(sessionID)) {
        Log::app().publicNotice("nemotron_session_cancelled_before_streaming_lease_was_attached");
        cleanup = self->makeNemotronStreamingCleanup(nullptr, lease);
    } else {
        Log::app().publicNotice("got_nemotron_streaming_lease");
        controller = self->makeStreamingController(lease, sessionID);
        cleanup = self->makeNemotronStreamingCleanup(controller, lease);
        self->nemotronStreamingCleanup_ = cleanup;
        self->streamingController_ = controller;
        if (controller->start()) {
            Log::app().publicNotice("nemotron_streaming_controller_started");
            co_return;
        }
        controller->resetActiveSession(true);
        self->nemotronStreamingCleanup_.reset();
    }
    if (coordinatorGone) {
        // A lease nobody holds would keep every other transcription waiting.
        co_await releaseLease(std::move(transcription), std::move(lease));
        co_return;
    }
    co_await cleanup->finish(controller ? NemotronStreamingTermination::startupFailure : NemotronStreamingTermination::staleAcquisition,
                             true);
    if (!controller) {
        co_return;
    }
    if (const auto self = weak.lock(); self && self->streamingSessionMatches(sessionID)) {
        self->handleNemotronStreamingStartFailure("Dictation couldn’t start the microphone for streaming dictation.");
    }
}

std::shared_ptr<StreamingDictationController> DictationCoordinator::makeStreamingController(
    std::shared_ptr<NemotronStreamingLease> lease, const UUID& sessionID)
{
    streamingRecorder_ = dependencies_.makeStreamingRecorder();
    Executor& background = dependencies_.streamingBackground ? *dependencies_.streamingBackground : BackgroundPool::shared();
    auto controller = StreamingDictationController::make(
        std::move(lease), dependencies_.routingController->cachedPreferredInputDeviceIDForDictation(), streamingRecorder_,
        stopStreamStateTimeoutSeconds, stopDrainTimeoutSeconds, {app_.mainExecutor(), background, *dependencies_.clock});

    const std::weak_ptr<DictationCoordinator> weak = weak_from_this();
    const Date startedAt = startedAt_.value_or(now_());
    const std::string recoveryKey = sessionID.lowercaseText();
    Executor& main = app_.mainExecutor();
    controller->onWillHalt = [weak, sessionID, startedAt, recoveryKey](const std::optional<std::filesystem::path>& file,
                                                                       Date haltRequestedAt) {
        const auto self = weak.lock();
        if (!self || !self->streamingSessionMatches(sessionID) || self->currentOutputMode_ != DictationOutputMode::voiceNote) {
            return true;
        }
        return file && self->app_.voiceNoteRecovery().armAudioBeforeHalt(*file, recoveryKey, startedAt, haltRequestedAt);
    };
    controller->onHalted = [weak, sessionID, startedAt, recoveryKey](const std::optional<std::filesystem::path>& file,
                                                                     Date haltedAt) {
        const auto self = weak.lock();
        if (!self || !self->streamingSessionMatches(sessionID)) {
            return StreamingFinalizedAudioDisposition::discard;
        }
        self->nemotronStoppedAt_ = haltedAt;
        if (self->currentOutputMode_ != DictationOutputMode::voiceNote || !file) {
            return StreamingFinalizedAudioDisposition::discard;
        }
        // Retained whatever the store achieved: the file is the Voice Note's only copy.
        self->app_.voiceNoteRecovery().finalizeAudioAfterHalt(*file, recoveryKey, startedAt, haltedAt);
        return StreamingFinalizedAudioDisposition::retained;
    };
    controller->onPartialText = [weak, sessionID, &main](const std::string& transcript) {
        main.post([weak, sessionID, transcript] {
            if (const auto self = weak.lock()) {
                self->handleStreamingPartialText(sessionID, transcript);
            }
        });
    };
    controller->onFailure = [weak, sessionID, &main](std::exception_ptr error) {
        main.post([weak, sessionID, error] {
            if (const auto self = weak.lock()) {
                self->handleNemotronStreamingRuntimeFailure(error, sessionID);
            }
        });
    };
    return controller;
}

std::shared_ptr<NemotronStreamingCleanup> DictationCoordinator::makeNemotronStreamingCleanup(
    std::shared_ptr<StreamingDictationController> controller, std::shared_ptr<NemotronStreamingLease> lease)
{
    return std::make_shared<NemotronStreamingCleanup>(
        app_.mainExecutor(), [controller](bool cancelPending) { return quiesceController(controller, cancelPending); },
        [transcription = app_.transcriptionCoordinator(), lease] { return releaseLease(transcription, lease); });
}

// MARK: while recording

void DictationCoordinator::handleStreamingPartialText(const UUID& sessionID, const std::string& transcript)
{
    if (!streamingSessionMatches(sessionID)) {
        return;
    }
    // Typed text is never taken back: only what goes beyond the length already typed is new.
    const std::string delta =
        withoutLeadingCharacters(transcript, StreamingDictationDiagnostics::characterCount(previousStreamText_));
    Log::app().publicNotice(
        "streaming_partial",
        {LogPublicField::count("delta_characters", StreamingDictationDiagnostics::characterCount(delta)),
         LogPublicField::count("total_characters", StreamingDictationDiagnostics::characterCount(transcript)),
         LogPublicField::flag("empty", delta.empty())});
    if (delta.empty()) {
        return;
    }
    previousStreamText_ = transcript;
    if (currentOutputMode_ != DictationOutputMode::voiceNote) {
        app_.typeText(delta);
    }
}

// MARK: stop

void DictationCoordinator::stopStreaming(Date recordingStart)
{
    const std::optional<UUID> sessionID = nemotronStreamingSessionID_;
    nemotronStopRequestSessionID_ = sessionID;
    if (!streamingController_) {
        // Stopped before the engine was acquired: nothing was recorded.
        Log::app().publicNotice("nemotron_streaming_stop_controller_not_ready_short_press");
        if (sessionID) {
            if (const auto acquisition = nemotronLeaseAcquisitionTasks_.find(*sessionID);
                acquisition != nemotronLeaseAcquisitionTasks_.end()) {
                acquisition->second.cancel();
            }
        }
        audioSessionManager_->endExternalSession("nemotron-stop");
        finishNemotronStreamingStop("", true, recordingStart, std::nullopt, sessionID);
        return;
    }
    const std::weak_ptr<DictationCoordinator> weak = weak_from_this();
    Executor& main = app_.mainExecutor();
    const bool accepted = streamingController_->stop([weak, &main, recordingStart, sessionID](const StopFinalization& finalization) {
        main.post([weak, finalization, recordingStart, sessionID] {
            if (const auto self = weak.lock()) {
                self->finishNemotronStreamingStopAfterQuiescence(finalization, recordingStart, sessionID);
            }
        });
    });
    if (accepted) {
        audioSessionManager_->endExternalSession("nemotron-stop");
        setState(DictationState::transcribing);
        return;
    }
    // The Voice Note's audio is not safe yet: the recording goes on and a later stop tries again.
    nemotronStopRequestSessionID_.reset();
    startedAt_ = recordingStart;
    app_.showWarning(voiceNoteStopRefusedWarning, "!", warningSeconds);
    Log::app().publicError("nemotron_stop_rejected_audio_not_durable");
}

void DictationCoordinator::finishNemotronStreamingStopAfterQuiescence(const StopFinalization& finalization, Date startedAt,
                                                                      std::optional<UUID> sessionID)
{
    startCleanupTask(std::exchange(nemotronStreamingCleanup_, nullptr), NemotronStreamingTermination::normalStop, false,
                     [finalization, startedAt, sessionID](DictationCoordinator& self) {
                         if (self.streamingSessionMatches(sessionID)) {
                             self.finishNemotronStreamingStop(finalization.text, finalization.isComplete(), startedAt,
                                                              self.nemotronStoppedAt_, sessionID);
                         }
                     });
}

void DictationCoordinator::finishNemotronStreamingStop(const std::string& finalText, bool transcriptIsComplete, Date startedAt,
                                                       std::optional<Date> endedAt, std::optional<UUID> sessionID)
{
    if (!streamingSessionMatches(sessionID)) {
        Log::app().publicNotice("ignoring_stale_nemotron_stop_completion");
        return;
    }
    const Date stoppedAt = endedAt.value_or(nemotronStoppedAt_.value_or(now_()));
    const double duration = std::max(0.0, (stoppedAt - startedAt).count());
    const std::string text = trimmedWhitespace(FillerWordFilter::apply(finalText));
    const std::int64_t characters = StreamingDictationDiagnostics::characterCount(text);
    Log::app().publicNotice("nemotron_streaming_stop_completed",
                            {LogPublicField::count("characters", characters),
                             LogPublicField::milliseconds("duration_ms", static_cast<std::int64_t>(duration * 1000.0)),
                             LogPublicField::flag("empty", text.empty()), LogPublicField::flag("complete", transcriptIsComplete)});
    const bool stored =
        transcriptIsComplete &&
        app_.voiceNoteRecovery().persistStoppedTranscript(text, duration, startedAt, stoppedAt, sessionID).has_value();
    const bool wasVoiceNote = currentOutputMode_ == DictationOutputMode::voiceNote;
    dropStreamingSession();
    nemotronStopRequestSessionID_.reset();
    nemotronStoppedAt_.reset();
    if (stored && !app_.config().lanternClockUnlocked) {
        app_.checkLanternClockActivation(text);
    }
    app_.refreshAfterDictationStored();
    resetOutputMode();
    setState(DictationState::idle);
    if (!transcriptIsComplete) {
        Log::app().publicError("nemotron_streaming_stop_incomplete_audio_retained");
        app_.showWarning(wasVoiceNote ? incompleteVoiceNoteWarning : incompleteTranscriptWarning, "!", warningSeconds);
    }
    app_.resumeMeetingPrompts();
    Log::app().publicNotice("nemotron_streaming_persisted", {LogPublicField::count("characters", characters),
                                                             LogPublicField::flag("complete", transcriptIsComplete),
                                                             LogPublicField::flag("stored", stored)});
    markLatency("nemotron_stop");
    closeLatencyTrace();
    syncRecorderWarmup(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::backendRecovery));
}

// MARK: ends without a transcript

void DictationCoordinator::abandonStreamingSession(NemotronStreamingTermination termination)
{
    isNemotronStreaming_ = false;
    nemotronStopRequestSessionID_.reset();
    if (streamingController_) {
        streamingController_->resetActiveSession(true);
        releaseNemotronLeaseWhenQuiescent(termination, true);
    } else if (nemotronStreamingSessionID_) {
        if (const auto acquisition = nemotronLeaseAcquisitionTasks_.find(*nemotronStreamingSessionID_);
            acquisition != nemotronLeaseAcquisitionTasks_.end()) {
            acquisition->second.cancel();
        }
    }
    dropStreamingSession();
}

void DictationCoordinator::releaseNemotronLeaseWhenQuiescent(NemotronStreamingTermination termination, bool cancelPending)
{
    startCleanupTask(std::exchange(nemotronStreamingCleanup_, nullptr), termination, cancelPending);
}

void DictationCoordinator::handleNemotronStreamingStartFailure(const std::string& warning)
{
    Log::app().publicError("nemotron_streaming_controller_failed_to_start");
    endFailedStreamingSession("nemotron-start-failed", "nemotron_start_failed", warning);
}

void DictationCoordinator::handleNemotronStreamingRuntimeFailure(std::exception_ptr error, const UUID& sessionID)
{
    if (!streamingSessionMatches(sessionID)) {
        return;
    }
    Log::app().publicError("nemotron_streaming_failed_after_mic_start");
    releaseNemotronLeaseWhenQuiescent(NemotronStreamingTermination::runtimeFailure, false);
    // What was typed stays typed; nothing is stored.
    endFailedStreamingSession("nemotron-runtime-failed", "nemotron_runtime_failed",
                              "Streaming dictation stopped: " + errorText(error));
}

void DictationCoordinator::endFailedStreamingSession(const char* endReason, const char* latencyMark, const std::string& warning)
{
    dropStreamingSession();
    audioSessionManager_->endExternalSession(endReason);
    resetOutputMode();
    setState(DictationState::idle);
    // Until a recorder panel exists the desktop notification is the only place the user learns of it.
    app_.showWarning(warning, "!", warningSeconds);
    app_.resumeMeetingPrompts();
    app_.reevaluateMeetingDetection();
    markLatency(latencyMark);
    closeLatencyTrace();
    syncRecorderWarmup(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::backendRecovery));
}

void DictationCoordinator::dropStreamingSession()
{
    isNemotronStreaming_ = false;
    streamingController_.reset();
    streamingRecorder_.reset();
    nemotronStreamingSessionID_.reset();
    previousStreamText_.clear();
    startedAt_.reset();
}

// MARK: clean-up tasks and quit

void DictationCoordinator::startCleanupTask(std::shared_ptr<NemotronStreamingCleanup> cleanup,
                                            NemotronStreamingTermination termination, bool cancelPending,
                                            std::function<void(DictationCoordinator&)> then)
{
    const UUID taskID = UUID::random();
    const Task<void> task = runCleanupTask(weak_from_this(), taskID, std::move(cleanup), termination, cancelPending, std::move(then));
    nemotronCleanupTasks_.emplace(taskID, task);
    task.startDetached(app_.mainExecutor());
}

Task<void> DictationCoordinator::runCleanupTask(std::weak_ptr<DictationCoordinator> weak, UUID taskID,
                                                std::shared_ptr<NemotronStreamingCleanup> cleanup,
                                                NemotronStreamingTermination termination, bool cancelPending,
                                                std::function<void(DictationCoordinator&)> then)
{
    if (cleanup) {
        co_await cleanup->finish(termination, cancelPending);
    }
    if (const auto self = weak.lock()) {
        if (then) {
            then(*self);
        }
        self->nemotronCleanupTasks_.erase(taskID);
    }
}

bool DictationCoordinator::streamingWorkIsSettled() const
{
    return !isNemotronStreaming_ && nemotronLeaseAcquisitionTasks_.empty() && nemotronCleanupTasks_.empty();
}

Task<void> DictationCoordinator::shutdownStreaming()
{
    const auto self = shared_from_this();
    for (const auto& [sessionID, acquisition] : std::map(nemotronLeaseAcquisitionTasks_)) {
        acquisition.cancel();
        try {
            co_await acquisition;
        } catch (...) {
            // only its end matters
        }
    }
    for (const auto& [taskID, cleanupTask] : std::map(nemotronCleanupTasks_)) {
        co_await cleanupTask;
    }
    if (const auto cleanup = std::exchange(nemotronStreamingCleanup_, nullptr)) {
        co_await cleanup->finish(NemotronStreamingTermination::ownerShutdown, true);
    }
    nemotronLeaseAcquisitionTasks_.clear();
    nemotronCleanupTasks_.clear();
    nemotronStopRequestSessionID_.reset();
    dropStreamingSession();
}

}  // namespace tandrel
