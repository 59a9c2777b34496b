#include "TandrelApp/MeetingSession/StreamingVadController.hpp"

#include <exception>

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

std::shared_ptr<StreamingVadController> StreamingVadController::make(std::unique_ptr<SpeechProbabilityStream> stream,
                                                                     Settings settings) {
    return std::make_shared<StreamingVadController>(std::move(stream), settings);
}

StreamingVadController::StreamingVadController(std::unique_ptr<SpeechProbabilityStream> stream, Settings settings)
    : settings_(settings), queue_("com.pavik.tandrel.streaming-vad"), stream_(std::move(stream)) {}

void StreamingVadController::start() {
    {
        std::lock_guard guard(lock_);
        active_ = true;
    }
    queue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->time_ = 0;
            self->lastBoundary_ = 0;
            self->nextTimerTick_ = self->settings_.maximumChunkSeconds;
            if (self->onChunkBoundary) {
                self->onChunkBoundary();
            }
        }
    });
}

void StreamingVadController::processAudio(std::vector<float> samples) {
    {
        std::lock_guard guard(lock_);
        if (!active_) {
            return;
        }
    }
    queue_.async([weak = weak_from_this(), samples = std::move(samples)] {
        if (auto self = weak.lock()) {
            self->processOnQueue(samples);
        }
    });
}

void StreamingVadController::processOnQueue(const std::vector<float>& samples) {
    {
        std::lock_guard guard(lock_);
        if (!active_) {
            return;  // stopped: what was still queued is dropped
        }
    }
    std::vector<float> probabilities;
    try {
        probabilities = stream_->process(samples);
    } catch (const std::exception&) {
        // The model failed on this block: skip it and go on with the next, cutting nothing.
        Log::streamingVad().publicError("streaming_chunk_failed");
        return;
    }
    for (const float probability : probabilities) {
        frame(probability);
    }
}

void StreamingVadController::frame(float probability) {
    time_ += frameSeconds;
    if (onSpeechProbability) {
        onSpeechProbability(probability);
    }
    if (armed_) {
        if (probability < settings_.forcedRotationThreshold) {
            Log::vad().publicNotice("chunk_rotation_requested", {LogPublicField::constant("reason", "forced_gap")});
            boundary();
        } else if (time_ - armedAt_ >= settings_.forcedRotationGraceSeconds) {
            Log::vad().publicNotice("max_chunk_duration_hard_cap_reached_forcing_rotation");
            boundary();
        }
    }
    if (probability >= settings_.speechThreshold) {
        inSpeech_ = true;
        silence_ = 0;
    } else if (inSpeech_) {
        silence_ += frameSeconds;
        if (silence_ >= settings_.endOfSpeechSilenceSeconds) {
            inSpeech_ = false;
            if (time_ - lastBoundary_ >= settings_.minimumChunkSeconds) {
                Log::vad().publicNotice("chunk_rotation_requested", {LogPublicField::constant("reason", "speech_end")});
                boundary();
            }
        }
    }
    if (time_ >= nextTimerTick_) {
        nextTimerTick_ += settings_.maximumChunkSeconds;
        if (!armed_ && time_ - lastBoundary_ >= settings_.minimumChunkSeconds) {
            armed_ = true;
            armedAt_ = time_;
        }
    }
}

void StreamingVadController::boundary() {
    lastBoundary_ = time_;
    armed_ = false;
    if (onChunkBoundary) {
        onChunkBoundary();
    }
}

void StreamingVadController::stop() {
    {
        std::lock_guard guard(lock_);
        if (!active_) {
            return;
        }
        active_ = false;
    }
    queue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->inSpeech_ = false;
            self->armed_ = false;
            if (self->onChunkBoundary) {
                self->onChunkBoundary();
            }
        }
    });
}

void StreamingVadController::drain() {
    queue_.sync([] {});
}

}  // namespace tandrel
