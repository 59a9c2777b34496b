#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "TandrelApp/EchoCancellation/MeetingAecDiagnostics.hpp"

namespace tandrel {

// Finds how far the microphone's echo lags the system audio by correlating 20 ms RMS envelopes
// of the last 8 s of system audio with the microphone at each candidate delay. Stateless: the
// canceller keeps the histories and decides what to do with the answer.
struct MeetingAecDelayEstimator {
    struct Result {
        std::int64_t delaySamples = 0;
        std::int64_t delayMs = 0;
        double score = 0;
        double confidence = 0;
        std::int64_t comparedFrames = 0;
        std::vector<MeetingAecDelayCandidateScore> candidateScores;  // valid candidates, in order
    };
    struct Failure {
        std::string reason;
        std::int64_t validCandidateCount = 0;
        std::int64_t missingCandidateCount = 0;
        std::int64_t lowActiveCandidateCount = 0;
        std::int64_t systemWindowSamples = 0;
        std::optional<double> systemPeak;
    };
    using Attempt = std::variant<Result, Failure>;

    static std::vector<std::int64_t> defaultCandidateDelaysMs();

    std::int64_t sampleRate = 16000;
    std::int64_t envelopeFrameSize = 320;
    std::int64_t windowSamples = 128000;
    std::int64_t estimateIntervalSamples = 32000;
    std::vector<std::int64_t> candidateDelaysMs = defaultCandidateDelaysMs();

    Attempt estimateAttempt(std::span<const float> micHistory, std::int64_t micHistoryStartSample,
                            std::span<const float> systemHistory, std::int64_t systemHistoryStartSample,
                            std::int64_t comparableEndSample) const;
    std::vector<double> rmsEnvelope(std::span<const float> samples) const;
    std::int64_t maxCandidateDelaySamples() const;
    std::int64_t samplesForMs(std::int64_t ms) const;

    // The delay of the recent results weighted by recency (oldest 1, newest n); 0 for none.
    static std::int64_t recencyWeightedMedianDelay(std::span<const Result> results);
};

// Milliseconds to samples and back at `sampleRate`, rounded half away from zero.
std::int64_t roundedDivision(std::int64_t numerator, std::int64_t denominator);

}  // namespace tandrel
