#include "TandrelApp/MeetingDetection/AudioAttributionService.hpp"

#include <chrono>

namespace tandrel {

AudioAttributionService::AudioAttributionService(std::shared_ptr<MeetingAudioSystem> audio, Clock& clock,
                                                 Executor& executor)
    : Actor(executor), audio_(std::move(audio)), clock_(clock) {}

Task<AudioAttributionResult> AudioAttributionService::inputProcesses(bool refresh) {
    if (!refresh) {
        co_return AudioAttributionResult{cachedInputProcesses_, 0};
    }
    const auto started = clock_.monotonicNow();
    cachedInputProcesses_ = audio_->activeInputProcesses();
    const std::chrono::duration<double> took = clock_.monotonicNow() - started;
    co_return AudioAttributionResult{cachedInputProcesses_, took.count()};
}

Task<void> AudioAttributionService::clearCache() {
    cachedInputProcesses_.clear();
    co_return;
}

}  // namespace tandrel
