#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "TandrelApp/EchoCancellation/MeetingAecDelayEstimator.hpp"
#include "TandrelApp/EchoCancellation/MeetingAecDiagnostics.hpp"
#include "TandrelApp/EchoCancellation/MeetingAecProcessor.hpp"

namespace tandrel {

class Log;

// Removes the system audio that the microphone hears again from a meeting's microphone stream.
// Mono float at 16 kHz on both sides. Without a loaded processor the microphone passes through
// unchanged. No locks: every call after preload comes from the session's one serial queue.
class MeetingNeuralAec {
public:
    // How preload obtains each processor; each throws when its processor cannot be loaded.
    struct ProcessorLoaders {
        std::function<std::unique_ptr<MeetingAecProcessor>()> localVQE;
        std::function<std::unique_ptr<MeetingAecProcessor>()> dtln;
        static ProcessorLoaders installed();  // the installation's LocalVQE library and DTLN models
    };

    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t maxReferenceWaitSamples = 48000;

    explicit MeetingNeuralAec(MeetingAecProcessorSelection selection, ProcessorLoaders loaders = ProcessorLoaders::installed());
    MeetingNeuralAec(MeetingAecProcessorSelection selection, ProcessorLoaders loaders, const Log& log);

    // Loads a processor as the selection prescribes; failures are logged, never thrown. Blocking:
    // the session runs it off its queues before streaming starts.
    void preload();
    void resetForStreaming();
    void feedSystemSamples(std::span<const float> samples);
    std::vector<float> processStreamingMic(std::span<const float> samples);
    std::vector<float> flushStreamingMic();
    MeetingAecDiagnosticsSnapshot diagnosticsSnapshot() const;

    bool isLoaded() const noexcept { return isLoaded_; }
    std::int64_t frameSize() const noexcept { return frameSize_; }
    std::int64_t currentDelaySamples() const noexcept { return currentDelaySamples_; }
    MeetingAecProcessorSelection selection() const noexcept { return selection_; }

    // Whether an estimate replaces the applied delay, given the recent results (those of score
    // 0.55 or more, oldest first, the one being decided included when it qualified).
    struct Decision {
        bool shouldApply;
        const char* reason;
    };
    static Decision delayDecision(const MeetingAecDelayEstimator::Result& result,
                                  std::span<const MeetingAecDelayEstimator::Result> recentResults);
    static bool hasConsistentRecentDelaySupport(std::span<const MeetingAecDelayEstimator::Result> recentResults,
                                                std::int64_t aroundMs);

private:
    std::int64_t systemEnd() const noexcept;
    std::int64_t referenceOffset() const;
    std::vector<float> processQueuedFrames(bool flush);
    void systemFrame(std::int64_t micStart, std::vector<float>& reference);
    void trimHistoryBuffersIfNeeded();
    void trimMicHistory(std::int64_t before);
    void trimSystemHistory(std::int64_t before);

    void updateDelayEstimateIfNeeded();
    void recordDelayObservation(const MeetingAecDelayEstimator::Result& result, const char* decision);
    void recordDelaySkip(const char* reason, std::optional<std::int64_t> comparableEnd,
                         const MeetingAecDelayEstimator::Failure* failure);

    const Log& log_;
    ProcessorLoaders loaders_;
    std::unique_ptr<MeetingAecProcessor> processor_;
    bool isLoaded_ = false;
    // The pass-through is said once per stream, not for every microphone block.
    bool passThroughLogged_ = false;
    std::int64_t frameSize_ = 256;
    MeetingAecProcessorSelection selection_;
    std::vector<float> pendingMicSamples_;
    std::int64_t pendingMicStartSample_ = 0;
    std::vector<float> systemHistory_;
    std::optional<std::int64_t> systemTimelineStartSample_;
    std::int64_t systemHistoryStartSample_ = 0;
    std::vector<float> micHistory_;
    std::int64_t micHistoryStartSample_ = 0;
    std::int64_t systemSamplesReceived_ = 0;
    std::int64_t micSamplesReceived_ = 0;
    std::int64_t processedFrames_ = 0;
    std::int64_t fullReferenceFrames_ = 0;
    std::int64_t partialReferenceFrames_ = 0;
    std::int64_t missingReferenceFrames_ = 0;
    MeetingAecDelayEstimator delayEstimator_;
    std::int64_t currentDelaySamples_ = 0;
    std::int64_t nextDelayEstimateSample_ = 8000;
    std::vector<MeetingAecDelayEstimator::Result> recentDelayResults_;
    std::vector<MeetingAecDelayObservation> delayHistory_;
    std::vector<MeetingAecDelaySkip> delaySkipHistory_;
};

}  // namespace tandrel
