// What accompanies a recording on screen and in the latency log: the preparing and recording
// indicator with the microphone's live level, the start sound, and the level samples taken
// shortly after the stream became active.
#include <chrono>
#include <cmath>

#include "Concurrency/BackgroundPool.hpp"
#include "TandrelApp/Dictation/DictationCoordinator.hpp"

namespace tandrel {

namespace {

constexpr float silentLevel = -160.0f;

}  // namespace

void DictationCoordinator::activatePreparingIndicator()
{
    setState(DictationState::preparing);
    showLevel();
}

void DictationCoordinator::activateRecordingIndicator()
{
    setState(DictationState::recording);
    showLevel();
}

float DictationCoordinator::currentLevel() const
{
    if (isNemotronStreaming_) {
        return streamingRecorder_ ? streamingRecorder_->currentPower() : silentLevel;
    }
    return audioSessionManager_->recorder().currentPower();
}

void DictationCoordinator::showLevel()
{
    app_.showDictationLevel([weak = weak_from_this()] {
        const auto self = weak.lock();
        return self ? self->currentLevel() : silentLevel;
    });
}

void DictationCoordinator::handleStreamActive(Date capturedAt)
{
    markLatency("ui_stream_active_handling_begin");
    markLatency("ui_stream_active_received", capturedAt);
    if (!startedAt_) {
        startedAt_ = capturedAt;
    }
    capturedContext_.reset();
    activateRecordingIndicator();
    markLatency("sound_start_requested:stream-active");
    if (app_.config().soundEnabled && isSpeakerRoute()) {
        app_.playSound("Tink");
    }
    markLatency("ui_stream_active");
    logPowerSample("ui_power_sample_350ms", 0.35);
    logPowerSample("ui_power_sample_1000ms", 1.0);
    if (shouldCaptureContext()) {
        captureContextAsync();
    }
}

bool DictationCoordinator::shouldCaptureContext() const
{
    return app_.config().enableScreenContext && app_.config().enablePostProcessor;
}

void DictationCoordinator::captureContextAsync()
{
    if (!shouldCaptureContext() || !dependencies_.captureContext) {
        return;
    }
    const std::optional<UUID> traceID = latencyTraceID_;
    markLatency("context_capture_enqueue");
    const std::weak_ptr<DictationCoordinator> weak = weak_from_this();
    Executor& main = app_.mainExecutor();
    // The accessibility reads wait on other applications: never on the main thread.
    Executor& background = dependencies_.contextBackground != nullptr ? *dependencies_.contextBackground : BackgroundPool::shared();
    background.post([capture = dependencies_.captureContext, weak, traceID, &main] {
        std::optional<DictationContext> context = capture();
        if (!context) {
            return;  // screen capture is not allowed: nothing captured, nothing marked
        }
        main.post([weak, traceID, context = std::move(*context)] {
            const auto self = weak.lock();
            // A context belongs to the recording it was asked for.
            if (!self || self->latencyTraceID_ != traceID || !self->shouldCaptureContext() ||
                self->state_ != DictationState::recording) {
                return;
            }
            self->capturedContext_ = context;
            self->markLatency("context_capture_ready");
        });
    });
}

void DictationCoordinator::logPowerSample(const char* label, double delaySeconds)
{
    const std::optional<UUID> traceID = latencyTraceID_;
    const DictationLatencyEvent event(std::string_view(label) == "ui_power_sample_350ms" ? "power_350ms" : "power_1000ms");
    const std::weak_ptr<DictationCoordinator> weak = weak_from_this();
    const auto alive = std::weak_ptr<bool>(alive_);
    Executor& main = app_.mainExecutor();
    dependencies_.clock->scheduleAfter(
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(delaySeconds)),
        [weak, traceID, event, alive, &main] {
            if (alive.expired()) {
                return;
            }
            main.post([weak, traceID, event] {
                const auto self = weak.lock();
                // A sample belongs to the recording it was scheduled in: none once that ended.
                if (!self || self->latencyTraceID_ != traceID || self->state_ != DictationState::recording) {
                    return;
                }
                const auto power = static_cast<std::int64_t>(std::round(self->audioSessionManager_->recorder().currentPower()));
                self->markPowerLatency(event, power, self->now_());
            });
        });
}

}  // namespace tandrel
