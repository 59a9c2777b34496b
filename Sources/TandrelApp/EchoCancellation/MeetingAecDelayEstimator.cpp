#include "TandrelApp/EchoCancellation/MeetingAecDelayEstimator.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tandrel {

namespace {

constexpr std::int64_t minimumFrames = 25;
constexpr double quietPeak = 0.0005;

}  // namespace

std::int64_t roundedDivision(std::int64_t numerator, std::int64_t denominator) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(numerator) / static_cast<double>(denominator)));
}

std::vector<std::int64_t> MeetingAecDelayEstimator::defaultCandidateDelaysMs() {
    std::vector<std::int64_t> delays;
    for (std::int64_t ms = 0; ms <= 640; ms += 40) {
        delays.push_back(ms);
    }
    delays.push_back(720);
    delays.push_back(800);
    return delays;
}

std::int64_t MeetingAecDelayEstimator::samplesForMs(std::int64_t ms) const {
    return roundedDivision(sampleRate * ms, 1000);
}

std::int64_t MeetingAecDelayEstimator::maxCandidateDelaySamples() const {
    if (candidateDelaysMs.empty()) {
        return 0;
    }
    return samplesForMs(*std::max_element(candidateDelaysMs.begin(), candidateDelaysMs.end()));
}

std::vector<double> MeetingAecDelayEstimator::rmsEnvelope(std::span<const float> samples) const {
    std::vector<double> envelope;
    if (envelopeFrameSize <= 0) {
        return envelope;
    }
    const auto frame = static_cast<std::size_t>(envelopeFrameSize);
    envelope.reserve(samples.size() / frame);
    for (std::size_t start = 0; start + frame <= samples.size(); start += frame) {
        double sum = 0;
        for (std::size_t i = start; i < start + frame; ++i) {
            const double x = samples[i];
            sum += x * x;
        }
        envelope.push_back(std::sqrt(sum / static_cast<double>(frame)));
    }
    return envelope;
}

MeetingAecDelayEstimator::Attempt MeetingAecDelayEstimator::estimateAttempt(
    std::span<const float> micHistory, std::int64_t micHistoryStartSample, std::span<const float> systemHistory,
    std::int64_t systemHistoryStartSample, std::int64_t comparableEndSample) const {
    const std::int64_t c = comparableEndSample;
    const std::int64_t windowStart = std::max<std::int64_t>(0, c - windowSamples);
    const std::int64_t systemEnd = systemHistoryStartSample + static_cast<std::int64_t>(systemHistory.size());
    std::span<const float> systemWindow;
    if (windowStart >= systemHistoryStartSample && windowStart < c && systemEnd >= c) {
        systemWindow = systemHistory.subspan(static_cast<std::size_t>(windowStart - systemHistoryStartSample),
                                             static_cast<std::size_t>(c - windowStart));
    }
    const auto m = static_cast<std::int64_t>(systemWindow.size());
    if (m < minimumFrames * envelopeFrameSize) {
        return Failure{"insufficientSystemHistory", 0, 0, 0, m, std::nullopt};
    }
    const std::vector<double> systemEnvelope = rmsEnvelope(systemWindow);
    const double peak = systemEnvelope.empty() ? 0 : *std::max_element(systemEnvelope.begin(), systemEnvelope.end());
    if (systemEnvelope.empty() || peak <= quietPeak) {
        return Failure{"quietSystemAudio", 0, 0, 0, m, peak};
    }
    const double threshold = std::max(0.18 * peak, 0.001);
    const std::int64_t micEnd = micHistoryStartSample + static_cast<std::int64_t>(micHistory.size());

    std::vector<MeetingAecDelayCandidateScore> valid;
    std::vector<std::int64_t> validSamples;
    std::int64_t missing = 0;
    std::int64_t lowActive = 0;
    for (const std::int64_t delayMs : candidateDelaysMs) {
        const std::int64_t d = samplesForMs(delayMs);
        if (windowStart + d < micHistoryStartSample || micEnd < c + d) {
            ++missing;
            continue;
        }
        const auto micWindow = micHistory.subspan(static_cast<std::size_t>(windowStart + d - micHistoryStartSample),
                                                  static_cast<std::size_t>(m));
        const std::vector<double> micEnvelope = rmsEnvelope(micWindow);
        const std::size_t frames = std::min(systemEnvelope.size(), micEnvelope.size());
        std::int64_t compared = 0;
        double dot = 0;
        double systemEnergy = 0;
        double micEnergy = 0;
        for (std::size_t k = 0; k < frames; ++k) {
            if (systemEnvelope[k] < threshold) {
                continue;
            }
            ++compared;
            dot += systemEnvelope[k] * micEnvelope[k];
            systemEnergy += systemEnvelope[k] * systemEnvelope[k];
            micEnergy += micEnvelope[k] * micEnvelope[k];
        }
        if (compared < minimumFrames) {
            ++lowActive;
            continue;
        }
        const double score = systemEnergy == 0 || micEnergy == 0 ? 0 : dot / std::sqrt(systemEnergy * micEnergy);
        valid.push_back({delayMs, score, compared});
        validSamples.push_back(d);
    }
    if (valid.empty()) {
        const bool allMissing = missing == static_cast<std::int64_t>(candidateDelaysMs.size());
        return Failure{allMissing ? "missingMicCandidateWindows" : "noValidCandidates", 0, missing, lowActive, m, peak};
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < valid.size(); ++i) {
        if (valid[i].score > valid[best].score ||
            (valid[i].score == valid[best].score && valid[i].comparedFrames > valid[best].comparedFrames)) {
            best = i;
        }
    }
    std::optional<double> runnerUp;
    for (const auto& candidate : valid) {
        if (candidate.delayMs != valid[best].delayMs) {
            runnerUp = std::max(runnerUp.value_or(candidate.score), candidate.score);
        }
    }
    return Result{validSamples[best], valid[best].delayMs, valid[best].score,
                  valid[best].score - runnerUp.value_or(0), valid[best].comparedFrames, valid};
}

std::int64_t MeetingAecDelayEstimator::recencyWeightedMedianDelay(std::span<const Result> results) {
    if (results.empty()) {
        return 0;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> weighted;  // delay, weight
    std::int64_t total = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        weighted.emplace_back(results[i].delaySamples, static_cast<std::int64_t>(i) + 1);
        total += static_cast<std::int64_t>(i) + 1;
    }
    std::stable_sort(weighted.begin(), weighted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const double half = static_cast<double>(total) / 2;
    std::int64_t accumulated = 0;
    for (const auto& [delay, weight] : weighted) {
        accumulated += weight;
        if (static_cast<double>(accumulated) > half) {
            return delay;
        }
    }
    return results.back().delaySamples;
}

}  // namespace tandrel
