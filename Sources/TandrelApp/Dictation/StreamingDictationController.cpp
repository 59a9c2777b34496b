#include "TandrelApp/Dictation/StreamingDictationController.hpp"

#include <chrono>
#include <stop_token>
#include <system_error>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/SystemClock.hpp"
#include "TandrelApp/AudioCapture/ActiveMeetingMediaFileProviding.hpp"
#include "TandrelApp/Dictation/StreamingDictationDiagnostics.hpp"

namespace tandrel {

namespace {

using namespace std::chrono_literals;

// How often the stop's waits look again.
constexpr auto pollInterval = 10ms;

const Log& streamingDictationLog() { return Log::streamingDictation(); }

Clock::MonotonicTime deadlineAfter(const Clock& clock, double seconds) {
    return clock.monotonicNow() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

StreamingDictationController::Executors StreamingDictationController::standardExecutors(Executor& main) {
    return {main, BackgroundPool::shared(), SystemClock::shared()};
}

std::shared_ptr<StreamingDictationController> StreamingDictationController::make(
    std::shared_ptr<NemotronStreamingTranscribing> transcriber, std::optional<std::uint32_t> preferredInputDeviceID,
    std::shared_ptr<StreamingDictationRecording> recorder, double stopStreamStateTimeout, double stopDrainTimeout,
    Executors executors) {
    return std::make_shared<StreamingDictationController>(std::move(transcriber), preferredInputDeviceID, std::move(recorder),
                                                          stopStreamStateTimeout, stopDrainTimeout, executors);
}

StreamingDictationController::StreamingDictationController(std::shared_ptr<NemotronStreamingTranscribing> transcriber,
                                                           std::optional<std::uint32_t> preferredInputDeviceID,
                                                           std::shared_ptr<StreamingDictationRecording> recorder,
                                                           double stopStreamStateTimeout, double stopDrainTimeout,
                                                           Executors executors)
    : transcriber_(std::move(transcriber)),
      recorder_(std::move(recorder)),
      main_(executors.main),
      background_(executors.background),
      clock_(executors.clock),
      diagnosticCorrelation_(LogCorrelationID::fresh()),
      stopStreamStateTimeout_(stopStreamStateTimeout),
      stopDrainTimeout_(stopDrainTimeout) {
    recorder_->preferredInputDeviceID = preferredInputDeviceID;
}

// --- Session predicates.

bool StreamingDictationController::isCurrentSessionLocked(const UUID& sessionID) const {
    return activeSessionID_ == sessionID || stoppingSessionID_ == sessionID;
}

bool StreamingDictationController::isActiveSessionLocked(const UUID& sessionID) const {
    return activeSessionID_ == sessionID && !stoppingSessionID_;
}

bool StreamingDictationController::isCurrentSession(const UUID& sessionID) const {
    std::lock_guard guard(bufferLock_);
    return isCurrentSessionLocked(sessionID);
}

bool StreamingDictationController::isActiveSession(const UUID& sessionID) const {
    std::lock_guard guard(bufferLock_);
    return isActiveSessionLocked(sessionID);
}

bool StreamingDictationController::hasStreamState() const {
    std::lock_guard guard(streamLock_);
    return streamState_ != nullptr;
}

std::string StreamingDictationController::currentTranscript() const {
    std::lock_guard guard(streamLock_);
    return fullTranscript_;
}

std::optional<UUID> StreamingDictationController::currentSessionID() const {
    std::lock_guard guard(bufferLock_);
    return activeSessionID_ ? activeSessionID_ : stoppingSessionID_;
}

LogCorrelationID StreamingDictationController::correlation() const {
    std::lock_guard guard(streamLock_);
    return diagnosticCorrelation_;
}

Date StreamingDictationController::now() const {
    return std::chrono::time_point_cast<Date::duration>(clock_.wallNow());
}

std::optional<Task<void>> StreamingDictationController::takeStreamStateTask(bool cancel) {
    std::optional<Task<void>> task;
    {
        std::lock_guard guard(streamLock_);
        task = std::exchange(streamStateTask_, std::nullopt);
    }
    if (task && cancel) {
        task->cancel();
    }
    return task;
}

void StreamingDictationController::detachRecorderCallbacks() {
    recorder_->onAudioBuffer = nullptr;
    recorder_->onRecordingFailed = nullptr;
}

void StreamingDictationController::clearQueueAndStreamState() {
    {
        std::lock_guard guard(queueLock_);
        chunkQueue_.clear();
    }
    {
        std::lock_guard guard(drainLock_);
        isDraining_ = false;
    }
    std::lock_guard guard(streamLock_);
    streamState_.reset();
}

// --- Start.

bool StreamingDictationController::start() {
    {
        std::lock_guard guard(stopLock_);
        if (stopState_) {
            return false;
        }
    }
    {
        std::lock_guard guard(bufferLock_);
        if (stoppingSessionID_ || failureResetSessionID_) {
            return false;
        }
    }
    const UUID sessionID = UUID::random();
    {
        std::lock_guard guard(bufferLock_);
        if (isActive_ || activeSessionID_ || stoppingSessionID_ || failureResetSessionID_) {
            return true;
        }
        isActive_ = true;
        activeSessionID_ = sessionID;
        deferredStoppingFailure_.reset();
        sampleBuffer_.reset();
    }
    {
        std::lock_guard guard(stopLock_);
        terminalStopFinalization_.reset();
    }
    {
        std::lock_guard guard(streamLock_);
        fullTranscript_.clear();
        streamState_.reset();
        diagnosticCorrelation_ = LogCorrelationID::fresh();
    }
    {
        std::lock_guard guard(queueLock_);
        chunkQueue_.clear();
    }
    {
        std::lock_guard guard(drainLock_);
        isDraining_ = false;
    }
    nextChunkSequence_ = 0;

    const std::weak_ptr<StreamingDictationController> weak = weak_from_this();
    recorder_->onAudioBuffer = [weak](const std::vector<float>& samples) {
        if (const auto self = weak.lock()) {
            self->handleAudioBuffer(samples);
        }
    };
    recorder_->onRecordingFailed = [weak, sessionID](const Error& error) {
        if (const auto self = weak.lock()) {
            self->failActiveSession(sessionID, std::make_exception_ptr(error));
        }
    };
    try {
        recorder_->prepare();
        recorder_->start();
    } catch (...) {
        // The coordinator tells the user; the error itself goes nowhere else.
        streamingDictationLog().publicError("mic_start_failed", {LogPublicField::correlation(correlation())});
        resetActiveSession(true, sessionID);
        return false;
    }
    streamingDictationLog().publicNotice("mic_started", {LogPublicField::correlation(correlation())});

    Task<void> task = createStreamState(transcriber_, weak, sessionID);
    {
        std::lock_guard guard(streamLock_);
        streamStateTask_ = task;
    }
    taskTracker_.track(task);
    task.start(background_);
    return true;
}

Task<void> StreamingDictationController::createStreamState(std::shared_ptr<NemotronStreamingTranscribing> transcriber,
                                                           std::weak_ptr<StreamingDictationController> weak, UUID sessionID) {
    std::shared_ptr<AsrStreamState> state;
    std::exception_ptr failure;
    try {
        state = co_await transcriber->makeStreamState();
    } catch (...) {
        failure = std::current_exception();
    }
    const auto self = weak.lock();
    if (!self) {
        co_return;
    }
    if (failure) {
        if (!self->isCurrentSession(sessionID)) {
            co_return;
        }
        streamingDictationLog().publicError("failed_to_create_stream_state");
        self->failActiveSession(sessionID, failure);
        co_return;
    }
    {
        std::lock_guard buffer(self->bufferLock_);
        if (!self->isCurrentSessionLocked(sessionID)) {
            co_return;
        }
        std::lock_guard stream(self->streamLock_);
        self->streamState_ = std::move(state);
    }
    streamingDictationLog().publicNotice("stream_state_ready_draining_queued_chunks");
    self->startDrainIfNeeded(sessionID);
}

// --- Audio intake and drain.

void StreamingDictationController::handleAudioBuffer(const std::vector<float>& samples) {
    std::optional<UUID> sessionID;
    std::vector<std::vector<float>> chunks;
    {
        std::lock_guard guard(bufferLock_);
        if (isActive_ && activeSessionID_) {
            chunks = sampleBuffer_.append(samples);
            sessionID = activeSessionID_;
        }
    }
    if (chunks.empty()) {
        return;
    }
    {
        std::lock_guard guard(queueLock_);
        for (std::vector<float>& chunk : chunks) {
            chunkQueue_.push_back(std::move(chunk));
        }
    }
    if (sessionID) {
        startDrainIfNeeded(*sessionID);
    }
}

void StreamingDictationController::startDrainIfNeeded(const UUID& sessionID) {
    if (!isCurrentSession(sessionID) || !hasStreamState()) {
        return;
    }
    {
        std::lock_guard guard(drainLock_);
        if (isDraining_) {
            return;
        }
        isDraining_ = true;
    }
    Task<void> task = runDrain(weak_from_this(), sessionID);
    taskTracker_.track(task);
    task.start(background_);
}

Task<void> StreamingDictationController::runDrain(std::weak_ptr<StreamingDictationController> weak, UUID sessionID) {
    const auto self = weak.lock();
    if (!self) {
        co_return;
    }
    // Either way the drain is over; a paused one is taken up again once the state exists.
    co_await self->drainQueue(sessionID);
    self->markDrainFinished(sessionID);
}

Task<StreamingDictationController::DrainResult> StreamingDictationController::drainQueue(UUID sessionID) {
    for (;;) {
        if (!isCurrentSession(sessionID)) {
            co_return DrainResult::finished;
        }
        std::vector<float> chunk;
        {
            std::lock_guard guard(queueLock_);
            if (chunkQueue_.empty()) {
                co_return DrainResult::finished;
            }
            chunk = std::move(chunkQueue_.front());
            chunkQueue_.pop_front();
        }
        std::shared_ptr<AsrStreamState> state;
        {
            std::lock_guard guard(streamLock_);
            state = streamState_;
        }
        if (!state) {
            if (!isCurrentSession(sessionID)) {
                co_return DrainResult::finished;
            }
            std::lock_guard guard(queueLock_);
            chunkQueue_.push_front(std::move(chunk));
            co_return DrainResult::pausedForStreamState;
        }

        const Clock::MonotonicTime startedAt = clock_.monotonicNow();
        const std::int64_t sequence = ++nextChunkSequence_;
        const auto sampleCount = static_cast<std::int64_t>(chunk.size());
        std::string text;
        std::exception_ptr failure;
        try {
            text = co_await transcriber_->transcribeChunk(std::move(chunk), state);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            streamingDictationLog().publicError("chunk_failed", {LogPublicField::correlation(correlation()), LogPublicField::sequence("chunk", sequence),
                                               LogPublicField::count("samples", sampleCount)});
            if (isCurrentSession(sessionID)) {
                {
                    std::lock_guard guard(streamLock_);
                    streamState_.reset();
                }
                if (isActiveSession(sessionID)) {
                    failActiveSession(sessionID, failure);
                } else {
                    markStopIncomplete(sessionID);
                }
            }
            co_return DrainResult::finished;
        }

        std::string transcript;
        {
            std::lock_guard buffer(bufferLock_);
            if (!isCurrentSessionLocked(sessionID)) {
                co_return DrainResult::finished;
            }
            std::lock_guard stream(streamLock_);
            streamState_ = state;
            if (!text.empty()) {
                fullTranscript_ += text;
                transcript = fullTranscript_;
            }
        }
        const auto inferenceMilliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow() - startedAt).count();
        if (!text.empty()) {
            streamingDictationLog().publicNotice("chunk_completed",
                               {LogPublicField::correlation(correlation()), LogPublicField::sequence("chunk", sequence),
                                LogPublicField::count("samples", sampleCount),
                                LogPublicField::count("delta_characters", StreamingDictationDiagnostics::characterCount(text)),
                                LogPublicField::milliseconds("inference_ms", inferenceMilliseconds), LogPublicField::flag("empty", false),
                                LogPublicField::count("total_characters", StreamingDictationDiagnostics::characterCount(transcript))});
            if (onPartialText) {
                onPartialText(transcript);
            }
        } else {
            streamingDictationLog().publicNotice("chunk_completed", {LogPublicField::correlation(correlation()), LogPublicField::sequence("chunk", sequence),
                                                   LogPublicField::count("samples", sampleCount),
                                                   LogPublicField::count("delta_characters", 0),
                                                   LogPublicField::milliseconds("inference_ms", inferenceMilliseconds),
                                                   LogPublicField::flag("empty", true)});
        }
    }
}

// Closes the gaps where a chunk arrives after the drain found the queue empty but before it let
// go, and where the state is stored just after a drain paused for it.
void StreamingDictationController::markDrainFinished(const UUID& sessionID) {
    if (!hasStreamState()) {
        std::lock_guard guard(drainLock_);
        isDraining_ = false;
        return;
    }
    bool pending = false;
    {
        std::lock_guard guard(queueLock_);
        pending = !chunkQueue_.empty();
    }
    {
        std::lock_guard guard(drainLock_);
        isDraining_ = false;
    }
    if (pending) {
        startDrainIfNeeded(sessionID);
    }
}

// The sleeps ignore cancellation: a cancelled clean-up must not end the stop early, and a sleep
// that ended at once would spin the main thread until the deadline.
Task<bool> StreamingDictationController::waitForStreamStateInitialization(std::optional<Task<void>> task, UUID sessionID,
                                                                          double timeout) {
    if (!task) {
        co_return true;
    }
    const Clock::MonotonicTime deadline = deadlineAfter(clock_, timeout);
    while (clock_.monotonicNow() < deadline) {
        if (!isCurrentSession(sessionID)) {
            co_return false;
        }
        bool settled = false;
        {
            std::lock_guard guard(streamLock_);
            settled = streamState_ != nullptr || !streamStateTask_;
        }
        if (settled) {
            co_return true;
        }
        co_await sleep(clock_, pollInterval, std::stop_token{});
    }
    task->cancel();
    if (isCurrentSession(sessionID) && !hasStreamState()) {
        streamingDictationLog().publicNotice("stream_state_init_timed_out_during_stop");
    }
    co_return false;
}

Task<bool> StreamingDictationController::waitForDrain(UUID sessionID, double timeout) {
    const Clock::MonotonicTime deadline = deadlineAfter(clock_, timeout);
    for (;;) {
        if (!isCurrentSession(sessionID)) {
            co_return false;
        }
        {
            std::lock_guard guard(stopLock_);
            if (stopIsIncompleteLocked(sessionID)) {
                co_return false;
            }
        }
        bool empty = false;
        {
            std::lock_guard guard(queueLock_);
            empty = chunkQueue_.empty();
        }
        bool draining = false;
        {
            std::lock_guard guard(drainLock_);
            draining = isDraining_;
        }
        if (empty && !draining) {
            co_return true;
        }
        if (clock_.monotonicNow() >= deadline) {
            streamingDictationLog().publicNotice("stop_drain_timed_out_waiting_for_quiescence");
            co_return false;
        }
        co_await sleep(clock_, pollInterval, std::stop_token{});
    }
}

}  // namespace tandrel
