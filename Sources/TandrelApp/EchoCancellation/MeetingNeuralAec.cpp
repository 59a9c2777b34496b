#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr std::size_t maximumRecentResults = 7;
constexpr std::size_t maximumRecords = 24;
constexpr double minimumScore = 0.55;

template <typename T>
void keepLast(std::vector<T>& values, std::size_t count) {
    if (values.size() > count) {
        values.erase(values.begin(), values.end() - static_cast<std::ptrdiff_t>(count));
    }
}

void dropFront(std::vector<float>& values, std::int64_t count) {
    values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

MeetingAecProcessorSelection aecProcessorSelection(const char* environmentValue) {
    if (environmentValue == nullptr) {
        return MeetingAecProcessorSelection::production;
    }
    std::string value(environmentValue);
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    if (value == "dtln") {
        return MeetingAecProcessorSelection::dtlnOnly;
    }
    if (value == "localvqe-strict") {
        return MeetingAecProcessorSelection::localVQEStrict;
    }
    return MeetingAecProcessorSelection::production;
}

MeetingAecProcessorSelection environmentDefaultAecProcessorSelection() {
    return aecProcessorSelection(std::getenv("TANDREL_AEC_PROCESSOR"));
}

MeetingNeuralAec::MeetingNeuralAec(MeetingAecProcessorSelection selection, ProcessorLoaders loaders)
    : MeetingNeuralAec(selection, std::move(loaders), Log::meetingAec()) {}

MeetingNeuralAec::MeetingNeuralAec(MeetingAecProcessorSelection selection, ProcessorLoaders loaders, const Log& log)
    : log_(log), loaders_(std::move(loaders)), selection_(selection) {}

void MeetingNeuralAec::preload() {
    if (isLoaded_) {
        return;
    }
    if (selection_ != MeetingAecProcessorSelection::dtlnOnly) {
        try {
            if (!loaders_.localVQE) {
                throw std::runtime_error("no LocalVQE loader");
            }
            processor_ = loaders_.localVQE();
            frameSize_ = processor_->frameSize();
            isLoaded_ = true;
            log_.publicNotice("localvqe_preloaded");
            return;
        } catch (const std::exception&) {
            processor_.reset();
            log_.publicError("localvqe_preload_failed");
            if (selection_ == MeetingAecProcessorSelection::localVQEStrict) {
                return;
            }
        }
    }
    try {
        if (!loaders_.dtln) {
            throw std::runtime_error("no DTLN loader");
        }
        processor_ = loaders_.dtln();
        frameSize_ = 512;
        isLoaded_ = true;
        log_.publicNotice("dtln_aec_model_preloaded");
    } catch (const std::exception&) {
        processor_.reset();
        log_.publicError("dtln_aec_preload_failed");
    }
}

void MeetingNeuralAec::resetForStreaming() {
    if (processor_) {
        processor_->reset();
    }
    pendingMicSamples_.clear();
    systemHistory_.clear();
    micHistory_.clear();
    pendingMicStartSample_ = 0;
    systemHistoryStartSample_ = 0;
    micHistoryStartSample_ = 0;
    systemSamplesReceived_ = 0;
    micSamplesReceived_ = 0;
    processedFrames_ = 0;
    fullReferenceFrames_ = 0;
    partialReferenceFrames_ = 0;
    missingReferenceFrames_ = 0;
    systemTimelineStartSample_.reset();
    currentDelaySamples_ = 0;
    nextDelayEstimateSample_ = 8000;
    recentDelayResults_.clear();
    delayHistory_.clear();
    delaySkipHistory_.clear();
    passThroughLogged_ = false;
}

std::int64_t MeetingNeuralAec::systemEnd() const noexcept {
    return systemTimelineStartSample_.value_or(0) + systemSamplesReceived_;
}

std::int64_t MeetingNeuralAec::referenceOffset() const {
    return processor_ && processor_->name() == "localvqe" ? 0 : currentDelaySamples_;
}

void MeetingNeuralAec::feedSystemSamples(std::span<const float> samples) {
    if (!systemTimelineStartSample_) {
        systemTimelineStartSample_ = 0;
        systemHistoryStartSample_ = 0;
    }
    systemHistory_.insert(systemHistory_.end(), samples.begin(), samples.end());
    systemSamplesReceived_ += static_cast<std::int64_t>(samples.size());
    updateDelayEstimateIfNeeded();
    trimHistoryBuffersIfNeeded();
}

std::vector<float> MeetingNeuralAec::processStreamingMic(std::span<const float> samples) {
    micHistory_.insert(micHistory_.end(), samples.begin(), samples.end());
    micSamplesReceived_ += static_cast<std::int64_t>(samples.size());
    updateDelayEstimateIfNeeded();
    if (processor_) {
        pendingMicSamples_.insert(pendingMicSamples_.end(), samples.begin(), samples.end());
        return processQueuedFrames(false);
    }
    if (!passThroughLogged_) {
        log_.publicNotice("processor_not_loaded_passing_through_raw_mic_audio");
        passThroughLogged_ = true;
    }
    trimHistoryBuffersIfNeeded();
    return {samples.begin(), samples.end()};
}

std::vector<float> MeetingNeuralAec::flushStreamingMic() {
    if (processor_ && !pendingMicSamples_.empty()) {
        return processQueuedFrames(true);
    }
    return {};
}

std::vector<float> MeetingNeuralAec::processQueuedFrames(bool flush) {
    std::vector<float> output;
    const auto n = static_cast<std::size_t>(frameSize_);
    std::vector<float> reference(n);
    while (pendingMicSamples_.size() >= n) {
        if (!flush) {
            const std::int64_t referenceEnd = pendingMicStartSample_ - referenceOffset() + frameSize_;
            if (referenceEnd > 0 && systemEnd() < referenceEnd &&
                static_cast<std::int64_t>(pendingMicSamples_.size()) <= maxReferenceWaitSamples) {
                trimHistoryBuffersIfNeeded();
                return output;
            }
        }
        const std::vector<float> frame(pendingMicSamples_.begin(), pendingMicSamples_.begin() + static_cast<std::ptrdiff_t>(n));
        dropFront(pendingMicSamples_, frameSize_);
        systemFrame(pendingMicStartSample_, reference);
        try {
            const std::vector<float> cleaned = processor_->processFrame(frame, reference);
            output.insert(output.end(), cleaned.begin(), cleaned.end());
        } catch (const std::exception&) {
            output.insert(output.end(), frame.begin(), frame.end());
            log_.publicError("frame_processing_failed");
        }
        pendingMicStartSample_ += frameSize_;
        ++processedFrames_;
    }
    if (flush && !pendingMicSamples_.empty()) {
        const std::size_t remaining = pendingMicSamples_.size();
        std::vector<float> frame(n, 0.0F);
        std::copy(pendingMicSamples_.begin(), pendingMicSamples_.end(), frame.begin());
        pendingMicSamples_.clear();
        systemFrame(pendingMicStartSample_, reference);
        std::vector<float> cleaned;
        try {
            cleaned = processor_->processFrame(frame, reference);
        } catch (const std::exception&) {
            cleaned = frame;
            log_.publicError("flush_processing_failed");
        }
        output.insert(output.end(), cleaned.begin(), cleaned.begin() + static_cast<std::ptrdiff_t>(std::min(remaining, cleaned.size())));
        pendingMicStartSample_ += static_cast<std::int64_t>(remaining);
        ++processedFrames_;
    }
    trimHistoryBuffersIfNeeded();
    return output;
}

void MeetingNeuralAec::systemFrame(std::int64_t micStart, std::vector<float>& reference) {
    const std::int64_t n = frameSize_;
    const std::int64_t start = micStart - referenceOffset();
    const std::int64_t end = start + n;
    const std::int64_t h = systemHistoryStartSample_;
    const std::int64_t available = systemEnd();
    reference.assign(static_cast<std::size_t>(n), 0.0F);
    if (start >= h && end <= available) {
        std::copy_n(systemHistory_.begin() + (start - h), n, reference.begin());
        ++fullReferenceFrames_;
        return;
    }
    const std::int64_t lo = std::max(start, h);
    const std::int64_t hi = std::min(available, end);
    if (lo >= hi) {
        ++missingReferenceFrames_;
        return;
    }
    std::copy(systemHistory_.begin() + (lo - h), systemHistory_.begin() + (hi - h), reference.begin() + (lo - start));
    ++partialReferenceFrames_;
}

void MeetingNeuralAec::trimHistoryBuffersIfNeeded() {
    const std::int64_t largestDelay = delayEstimator_.maxCandidateDelaySamples();
    const std::int64_t keep = delayEstimator_.windowSamples + largestDelay;
    const std::int64_t systemLimit = pendingMicSamples_.empty()
                                         ? systemSamplesReceived_
                                         : std::max<std::int64_t>(0, pendingMicStartSample_ - largestDelay - frameSize_);
    trimMicHistory(std::max<std::int64_t>(0, micSamplesReceived_ - keep));
    trimSystemHistory(std::min(systemLimit, std::max<std::int64_t>(0, systemSamplesReceived_ - keep)));
}

void MeetingNeuralAec::trimMicHistory(std::int64_t before) {
    if (before > micHistoryStartSample_) {
        const std::int64_t count = std::min(static_cast<std::int64_t>(micHistory_.size()), before - micHistoryStartSample_);
        dropFront(micHistory_, count);
        micHistoryStartSample_ += count;
    }
}

void MeetingNeuralAec::trimSystemHistory(std::int64_t before) {
    const std::int64_t target = std::min(before, systemEnd());
    if (target > systemHistoryStartSample_) {
        const std::int64_t count = std::min(static_cast<std::int64_t>(systemHistory_.size()), target - systemHistoryStartSample_);
        dropFront(systemHistory_, count);
        systemHistoryStartSample_ += count;
    }
}

void MeetingNeuralAec::updateDelayEstimateIfNeeded() {
    if (micSamplesReceived_ < nextDelayEstimateSample_) {
        return;
    }
    const std::int64_t comparableEnd =
        std::min(micSamplesReceived_ - delayEstimator_.maxCandidateDelaySamples(), systemEnd());
    if (comparableEnd <= 0) {
        recordDelaySkip("waitingForComparableSystemAudio", std::nullopt, nullptr);
    } else {
        const auto attempt = delayEstimator_.estimateAttempt(micHistory_, micHistoryStartSample_, systemHistory_,
                                                             systemHistoryStartSample_, comparableEnd);
        if (const auto* failure = std::get_if<MeetingAecDelayEstimator::Failure>(&attempt)) {
            recordDelaySkip(failure->reason.c_str(), comparableEnd, failure);
        } else {
            const auto& result = std::get<MeetingAecDelayEstimator::Result>(attempt);
            if (result.score >= minimumScore) {
                recentDelayResults_.push_back(result);
                keepLast(recentDelayResults_, maximumRecentResults);
            }
            const Decision decision = delayDecision(result, recentDelayResults_);
            if (decision.shouldApply) {
                currentDelaySamples_ = std::string_view(decision.reason) == "acceptedRepeatedSupport"
                                           ? MeetingAecDelayEstimator::recencyWeightedMedianDelay(recentDelayResults_)
                                           : result.delaySamples;
            }
            recordDelayObservation(result, decision.reason);
        }
    }
    nextDelayEstimateSample_ = micSamplesReceived_ + delayEstimator_.estimateIntervalSamples;
}

MeetingNeuralAec::Decision MeetingNeuralAec::delayDecision(const MeetingAecDelayEstimator::Result& result,
                                                          std::span<const MeetingAecDelayEstimator::Result> recentResults) {
    if (result.score >= minimumScore && result.confidence >= 0.003) {
        return {true, "acceptedConfidence"};
    }
    if (result.score >= 0.85 && result.delayMs >= 160 && !result.candidateScores.empty()) {
        const auto& scores = result.candidateScores;
        auto baseline = std::find_if(scores.begin(), scores.end(), [](const auto& c) { return c.delayMs == 0; });
        if (baseline == scores.end()) {
            baseline = std::min_element(scores.begin(), scores.end(),
                                        [](const auto& a, const auto& b) { return a.delayMs < b.delayMs; });
        }
        if (result.score - baseline->score >= 0.015) {
            return {true, "acceptedBaselineSeparation"};
        }
    }
    if (result.score >= minimumScore && hasConsistentRecentDelaySupport(recentResults, result.delayMs)) {
        return {true, "acceptedRepeatedSupport"};
    }
    return {false, "rejectedLowConfidence"};
}

bool MeetingNeuralAec::hasConsistentRecentDelaySupport(std::span<const MeetingAecDelayEstimator::Result> recentResults,
                                                       std::int64_t aroundMs) {
    const std::size_t count = std::min<std::size_t>(5, recentResults.size());
    if (count < 3) {
        return false;
    }
    const auto supporting = std::count_if(recentResults.end() - static_cast<std::ptrdiff_t>(count), recentResults.end(),
                                          [&](const auto& r) { return std::llabs(r.delayMs - aroundMs) <= 80; });
    return supporting >= 3;
}

void MeetingNeuralAec::recordDelayObservation(const MeetingAecDelayEstimator::Result& result, const char* decision) {
    delayHistory_.push_back({result.delayMs, roundedDivision(currentDelaySamples_ * 1000, sampleRate), result.score,
                             result.confidence, result.comparedFrames, decision, result.candidateScores});
    keepLast(delayHistory_, maximumRecords);
}

void MeetingNeuralAec::recordDelaySkip(const char* reason, std::optional<std::int64_t> comparableEnd,
                                       const MeetingAecDelayEstimator::Failure* failure) {
    MeetingAecDelaySkip skip{reason, micSamplesReceived_, systemSamplesReceived_, micHistoryStartSample_,
                             systemHistoryStartSample_, comparableEnd, 0, 0, 0, 0, std::nullopt};
    if (failure != nullptr) {
        skip.validCandidateCount = failure->validCandidateCount;
        skip.missingCandidateCount = failure->missingCandidateCount;
        skip.lowActiveCandidateCount = failure->lowActiveCandidateCount;
        skip.systemWindowSamples = failure->systemWindowSamples;
        skip.systemPeak = failure->systemPeak;
    }
    delaySkipHistory_.push_back(std::move(skip));
    keepLast(delaySkipHistory_, maximumRecords);
}

MeetingAecDiagnosticsSnapshot MeetingNeuralAec::diagnosticsSnapshot() const {
    return {isLoaded_ && processor_ != nullptr,
            processedFrames_,
            fullReferenceFrames_,
            partialReferenceFrames_,
            missingReferenceFrames_,
            systemSamplesReceived_,
            micSamplesReceived_,
            static_cast<std::int64_t>(systemHistory_.size()),
            static_cast<std::int64_t>(pendingMicSamples_.size()),
            roundedDivision(currentDelaySamples_ * 1000, sampleRate),
            delayHistory_,
            delaySkipHistory_};
}

}  // namespace tandrel
