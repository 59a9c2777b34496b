#include <cmath>

#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"
#include "TandrelApp/EchoCancellation/MeetingSessionDiagnostics.hpp"
#include "TandrelApp/MeetingSession/MeetingRecordingWriter.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/PCMChunkRecorder.hpp"
#include "TandrelApp/MeetingSession/StreamingVadController.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::vector<float> floatSamples(std::span<const std::int16_t> samples) {
    std::vector<float> converted(samples.size());
    for (std::size_t index = 0; index < samples.size(); ++index) {
        converted[index] = static_cast<float>(samples[index]) / 32767.0f;
    }
    return converted;
}

std::int16_t pcmSample(float value) {
    if (std::isnan(value) || value >= 1.0f) {
        return 32767;
    }
    return static_cast<std::int16_t>(std::max(value, -1.0f) * 32767.0f);
}

constexpr std::int64_t maximumChunkSamplesWithoutVoiceActivity =
    static_cast<std::int64_t>(MeetingSession::maximumChunkSecondsWithoutVoiceActivity * MeetingSession::sampleRate);

}  // namespace

void MeetingSession::enqueueRealtimeMicSamples(std::vector<std::int16_t> samples) {
    chunkRotationQueue_.async([weak = weak_from_this(), samples = std::move(samples)] {
        if (auto self = weak.lock()) {
            self->micIntakeOnQueue(samples);
        }
    });
}

void MeetingSession::enqueueRealtimeSystemSamples(std::vector<std::int16_t> samples, std::optional<std::int64_t> wavEndSampleIndex) {
    if (samples.empty()) {
        return;
    }
    std::optional<std::int64_t> startIndex;
    if (wavEndSampleIndex) {
        startIndex = *wavEndSampleIndex - static_cast<std::int64_t>(samples.size());
    }
    chunkRotationQueue_.async([weak = weak_from_this(), samples = std::move(samples), startIndex] {
        if (auto self = weak.lock()) {
            self->systemIntakeOnQueue(samples, startIndex);
        }
    });
}

void MeetingSession::micIntakeOnQueue(const std::vector<std::int16_t>& samples) {
    if (!isRecording_ || isPaused_) {
        return;
    }
    const MeetingMicHealthSnapshot health = micHealthTracker_.noteRawMicSamples(samples, currentSystemDate());
    if (onMicHealthChanged) {
        onMicHealthChanged(health);
    }
    if (retainedRecordingWriter_) {
        retainedRecordingWriter_->appendMicSamples(samples);
    }
    const std::vector<float> cleaned = neuralAec_->processStreamingMic(floatSamples(samples));
    appendCleanedMicSamplesOnQueue(cleaned);
    std::shared_ptr<StreamingVadController> vad;
    {
        std::lock_guard guard(vadLock_);
        vad = vadController_;
    }
    if (vad && !cleaned.empty()) {
        vad->processAudio(cleaned);
    }
    if (!vad && chunkTimingTracker_.currentChunkSampleCount >= std::max(micFallbackRotationAt_, maximumChunkSamplesWithoutVoiceActivity)) {
        rotateChunkOnQueue();
        const bool stayed = chunkTimingTracker_.currentChunkSampleCount > 0;
        micFallbackRotationAt_ = stayed ? chunkTimingTracker_.currentChunkSampleCount + sampleRate : 0;
    }
}

void MeetingSession::appendCleanedMicSamplesOnQueue(std::span<const float> samples) {
    if (samples.empty()) {
        return;
    }
    std::vector<std::int16_t> converted(samples.size());
    for (std::size_t index = 0; index < samples.size(); ++index) {
        converted[index] = pcmSample(samples[index]);
    }
    if (rawMicChunkRecorder_) {
        rawMicChunkRecorder_->append(converted);
    }
    if (chunkTimingTracker_.currentChunkStartSampleIndex) {
        chunkTimingTracker_.currentChunkSampleCount += static_cast<std::int64_t>(converted.size());
    }
    if (diagnostics_) {
        diagnostics_->appendCleanedMicSamples(converted);
    }
}

void MeetingSession::systemIntakeOnQueue(const std::vector<std::int16_t>& samples, std::optional<std::int64_t> startIndex) {
    if (!isRecording_ || isPaused_) {
        return;
    }
    if (startIndex && !isFrozenForStopArming_ && systemChunkTimingTracker_.currentChunkStartSampleIndex &&
        systemChunkTimingTracker_.currentChunkSampleCount > 0) {
        const std::int64_t expected =
            *systemChunkTimingTracker_.currentChunkStartSampleIndex + systemChunkTimingTracker_.currentChunkSampleCount;
        if (*startIndex != expected) {
            Log::meeting().publicNotice("system_chunk_clock_gap",
                                        {LogPublicField::milliseconds("gap_ms", (*startIndex - expected) * 1000 / sampleRate)});
            rotateSystemChunkOnQueue();
        }
    }
    const MeetingMicHealthSnapshot health = micHealthTracker_.noteSystemSamples(samples, currentSystemDate());
    if (onMicHealthChanged) {
        onMicHealthChanged(health);
    }
    if (retainedRecordingWriter_) {
        retainedRecordingWriter_->appendSystemSamples(samples);
    }
    if (systemChunkRecorder_) {
        systemChunkRecorder_->append(samples);
    }
    if (systemChunkTimingTracker_.currentChunkStartSampleIndex) {
        if (startIndex && *startIndex >= 0 && systemChunkTimingTracker_.currentChunkSampleCount == 0) {
            systemChunkTimingTracker_.currentChunkStartSampleIndex = *startIndex;
        }
        systemChunkTimingTracker_.currentChunkSampleCount += static_cast<std::int64_t>(samples.size());
    }
    const std::vector<float> converted = floatSamples(samples);
    if (const auto live = liveSpeakerDiarizer()) {
        live->ingest(converted, systemChunkTimingTracker_.currentChunkStartSampleIndex.value_or(0) +
                                    systemChunkTimingTracker_.currentChunkSampleCount - static_cast<std::int64_t>(samples.size()));
    }
    neuralAec_->feedSystemSamples(converted);
    const std::vector<float> released = neuralAec_->processStreamingMic({});
    appendCleanedMicSamplesOnQueue(released);
    std::shared_ptr<StreamingVadController> micVad;
    std::shared_ptr<StreamingVadController> systemVad;
    {
        std::lock_guard guard(vadLock_);
        micVad = vadController_;
        systemVad = systemVadController_;
    }
    if (micVad && !released.empty()) {
        micVad->processAudio(released);
    }
    if (systemVad) {
        systemVad->processAudio(converted);
    }
    if (!systemVad && systemChunkTimingTracker_.currentChunkSampleCount >=
                          std::max(systemFallbackRotationAt_, maximumChunkSamplesWithoutVoiceActivity)) {
        rotateSystemChunkOnQueue();
        const bool stayed = systemChunkTimingTracker_.currentChunkSampleCount > 0;
        systemFallbackRotationAt_ = stayed ? systemChunkTimingTracker_.currentChunkSampleCount + sampleRate : 0;
    }
}

}  // namespace tandrel
