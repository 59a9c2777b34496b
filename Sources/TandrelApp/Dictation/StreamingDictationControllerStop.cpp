#include <filesystem>
#include <system_error>

#include "TandrelApp/AudioCapture/ActiveMeetingMediaFileProviding.hpp"
#include "TandrelApp/Dictation/StreamingDictationController.hpp"
#include "TandrelApp/Dictation/StreamingDictationDiagnostics.hpp"

namespace tandrel {

// --- The stop's bookkeeping, under stopLock_.

bool StreamingDictationController::markStopIncompleteLocked(const UUID& sessionID) {
    if (!stopState_ || stopState_->sessionID != sessionID) {
        return false;
    }
    stopState_->isIncomplete = true;
    return true;
}

bool StreamingDictationController::stopIsIncompleteLocked(const UUID& sessionID) const {
    return stopState_ && stopState_->sessionID == sessionID && stopState_->isIncomplete;
}

void StreamingDictationController::rollbackRejectedStopLocked(const UUID& sessionID) {
    if (stopState_ && stopState_->sessionID == sessionID) {
        stopState_.reset();
    }
}

bool StreamingDictationController::markStopIncomplete(const UUID& sessionID) {
    std::lock_guard guard(stopLock_);
    return markStopIncompleteLocked(sessionID);
}

// --- Stop.

bool StreamingDictationController::stop(StopCompletion completion) {
    std::optional<StopFinalization> immediate;
    std::optional<UUID> starting;
    {
        std::lock_guard stopGuard(stopLock_);
        bool decided = false;
        {
            std::lock_guard bufferGuard(bufferLock_);
            const std::optional<UUID> active = activeSessionID_;
            const std::optional<UUID> stopping = stoppingSessionID_;
            if (!active && stopping) {
                decided = true;
                if (stopState_ && stopState_->sessionID == *stopping) {
                    stopState_->completions.push_back(std::move(completion));
                } else {
                    immediate = StopFinalization::incomplete(currentTranscript());
                }
            } else if (active && stopState_) {
                decided = true;
                if (stopState_->sessionID == *active) {
                    stopState_->completions.push_back(std::move(completion));
                } else {
                    immediate = StopFinalization::incomplete(currentTranscript());
                }
            } else if (active && isActive_ && !stopping && !failureResetSessionID_) {
                decided = true;
                stopState_ = StopState{*active, {}, false};
                stopState_->completions.push_back(std::move(completion));
                stoppingSessionID_ = active;
                deferredStoppingFailure_.reset();
                starting = active;
            } else if (active) {
                decided = true;
                immediate = StopFinalization::incomplete(currentTranscript());
            }
        }
        if (!decided) {
            immediate = terminalStopFinalization_ ? *terminalStopFinalization_ : StopFinalization::complete(currentTranscript());
        }
    }
    if (immediate) {
        completion(*immediate);
        return true;
    }
    if (!starting) {
        return true;  // attached to the stop in progress
    }
    return halt(*starting);
}

bool StreamingDictationController::halt(const UUID& sessionID) {
    const Date requestedAt = now();
    std::optional<std::filesystem::path> mediaFile;
    if (const auto* provider = dynamic_cast<const ActiveMeetingMediaFileProviding*>(recorder_.get())) {
        mediaFile = provider->activeMeetingMediaFileURL();
    }
    if (onWillHalt && !onWillHalt(mediaFile, requestedAt)) {
        {
            std::lock_guard guard(stopLock_);
            rollbackRejectedStopLocked(sessionID);
        }
        std::exception_ptr kept;
        {
            std::lock_guard guard(bufferLock_);
            if (activeSessionID_ == sessionID && stoppingSessionID_ == sessionID) {
                stoppingSessionID_.reset();
                const auto taken = std::exchange(deferredStoppingFailure_, std::nullopt);
                if (taken && taken->first == sessionID) {
                    kept = taken->second;
                }
            }
        }
        if (kept) {
            // The session records again, so the failure that came during the decision ends it.
            failActiveSession(sessionID, kept);
        }
        return false;
    }

    const auto stillStopping = [this, &sessionID] {
        std::lock_guard guard(bufferLock_);
        return isActive_ && activeSessionID_ == sessionID && stoppingSessionID_ == sessionID;
    };
    if (!stillStopping()) {
        markStopIncomplete(sessionID);
        completeStop(sessionID, currentTranscript());
        return true;
    }

    const std::optional<std::filesystem::path> file = recorder_->stop();

    std::optional<std::vector<float>> tail;
    {
        std::lock_guard guard(bufferLock_);
        if (isActive_ && activeSessionID_ == sessionID && stoppingSessionID_ == sessionID) {
            isActive_ = false;
            activeSessionID_.reset();
            deferredStoppingFailure_.reset();  // it has marked the stop incomplete already
            tail = sampleBuffer_.takePaddedTail();
        }
    }

    const StreamingFinalizedAudioDisposition disposition =
        onHalted ? onHalted(file, now()) : StreamingFinalizedAudioDisposition::discard;
    if (disposition == StreamingFinalizedAudioDisposition::discard && file) {
        std::error_code ignored;
        std::filesystem::remove(*file, ignored);
    }
    detachRecorderCallbacks();

    if (!tail) {
        markStopIncomplete(sessionID);
        completeStop(sessionID, currentTranscript());
        return true;
    }
    if (!tail->empty()) {
        std::lock_guard guard(queueLock_);
        chunkQueue_.push_back(std::move(*tail));
    }
    startDrainIfNeeded(sessionID);

    std::optional<Task<void>> stateTask;
    {
        std::lock_guard guard(streamLock_);
        stateTask = streamStateTask_;
    }
    Task<void> finalization = finalizeStop(weak_from_this(), std::move(stateTask), sessionID);
    taskTracker_.track(finalization);
    finalization.start(main_);
    return true;
}

Task<void> StreamingDictationController::finalizeStop(std::weak_ptr<StreamingDictationController> weak,
                                                      std::optional<Task<void>> stateTask, UUID sessionID) {
    // Held as a local, not a parameter: the tracker keeps the finished frame, whose parameters
    // would otherwise keep the controller alive for ever.
    const auto self = weak.lock();
    if (!self) {
        co_return;
    }
    const bool stateReady = co_await self->waitForStreamStateInitialization(std::move(stateTask), sessionID,
                                                                            self->stopStreamStateTimeout_);
    if (!self->isCurrentSession(sessionID)) {
        // A reset or failure ended it; this does nothing when the stop has completed already.
        self->completeStop(sessionID, self->currentTranscript());
        co_return;
    }
    if (!stateReady && !self->hasStreamState()) {
        self->markStopIncomplete(sessionID);
        const std::string text = self->finishStoppedSession(sessionID);
        self->completeStop(sessionID, text);
        co_return;
    }
    self->startDrainIfNeeded(sessionID);
    const bool drained = co_await self->waitForDrain(sessionID, self->stopDrainTimeout_);
    if (!drained) {
        self->markStopIncomplete(sessionID);
    }
    const std::string text = self->finishStoppedSession(sessionID);
    self->completeStop(sessionID, text);
}

std::string StreamingDictationController::finishStoppedSession(const UUID& sessionID) {
    bool current = false;
    {
        std::lock_guard guard(bufferLock_);
        current = isCurrentSessionLocked(sessionID);
        if (current) {
            if (activeSessionID_ == sessionID) {
                activeSessionID_.reset();
                isActive_ = false;
            }
            if (stoppingSessionID_ == sessionID) {
                stoppingSessionID_.reset();
            }
        }
    }
    if (!current) {
        return currentTranscript();
    }
    takeStreamStateTask(false);
    {
        std::lock_guard guard(queueLock_);
        chunkQueue_.clear();
    }
    {
        std::lock_guard guard(drainLock_);
        isDraining_ = false;
    }
    std::string text;
    {
        std::lock_guard guard(streamLock_);
        streamState_.reset();
        text = fullTranscript_;
    }
    StreamingDictationDiagnostics::stopped(correlation(), StreamingDictationDiagnostics::characterCount(text));
    return text;
}

void StreamingDictationController::completeStop(const UUID& sessionID, const std::string& text) {
    std::vector<StopCompletion> completions;
    std::optional<StopFinalization> result;
    {
        std::lock_guard guard(stopLock_);
        if (!stopState_ || stopState_->sessionID != sessionID) {
            return;
        }
        result = stopState_->isIncomplete ? StopFinalization::incomplete(text) : StopFinalization::complete(text);
        terminalStopFinalization_ = result;
        completions = std::move(stopState_->completions);
        stopState_.reset();
    }
    for (const StopCompletion& completion : completions) {
        completion(*result);
    }
}

// --- Failure and reset.

void StreamingDictationController::failActiveSession(UUID sessionID, std::exception_ptr error) {
    enum class Action { reset, ignore, deferredToStop };
    Action action = Action::ignore;
    {
        std::lock_guard stopGuard(stopLock_);
        {
            std::lock_guard bufferGuard(bufferLock_);
            if (!isActive_ || activeSessionID_ != sessionID) {
                action = Action::ignore;
            } else if (stoppingSessionID_ == sessionID) {
                action = Action::deferredToStop;
                if (!deferredStoppingFailure_) {
                    deferredStoppingFailure_ = std::make_pair(sessionID, error);
                }
            } else {
                action = Action::reset;
                isActive_ = false;
                activeSessionID_.reset();
                stoppingSessionID_.reset();
                deferredStoppingFailure_.reset();
                failureResetSessionID_ = sessionID;
                sampleBuffer_.reset();
            }
        }
        if (action == Action::reset) {
            terminalStopFinalization_ = StopFinalization::incomplete(currentTranscript());
        } else if (action == Action::deferredToStop) {
            markStopIncompleteLocked(sessionID);
        }
    }
    if (action != Action::reset) {
        return;
    }
    takeStreamStateTask(true);
    recorder_->cancel();
    detachRecorderCallbacks();
    clearQueueAndStreamState();
    {
        std::lock_guard guard(bufferLock_);
        if (failureResetSessionID_ == sessionID) {
            failureResetSessionID_.reset();
        }
    }
    if (onFailure) {
        onFailure(error);
    }
}

void StreamingDictationController::resetActiveSession(bool cancelRecorder, std::optional<UUID> sessionID) {
    std::optional<UUID> target;
    {
        std::lock_guard guard(bufferLock_);
        target = sessionID ? sessionID : activeSessionID_ ? activeSessionID_ : stoppingSessionID_;
        isActive_ = false;
        activeSessionID_.reset();
        stoppingSessionID_.reset();
        deferredStoppingFailure_.reset();
        sampleBuffer_.reset();
    }
    takeStreamStateTask(true);
    if (target) {
        const std::string text = currentTranscript();
        bool pendingStop = false;
        {
            std::lock_guard guard(stopLock_);
            pendingStop = markStopIncompleteLocked(*target);
            if (!pendingStop) {
                terminalStopFinalization_ = StopFinalization::incomplete(text);
            }
        }
        if (pendingStop) {
            completeStop(*target, text);
        }
    }
    if (cancelRecorder) {
        recorder_->cancel();
    }
    detachRecorderCallbacks();
    clearQueueAndStreamState();
}

}  // namespace tandrel
