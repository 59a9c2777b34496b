#include <gtest/gtest.h>

#include <vector>

#include "EchoTestSignals.hpp"
#include "TandrelApp/EchoCancellation/MeetingAecDelayEstimator.hpp"

namespace tandrel {
namespace {

using Estimator = MeetingAecDelayEstimator;

TEST(MeetingAecDelayEstimator, HasNineteenCandidatesUpToEightHundredMilliseconds) {
    const Estimator estimator;
    ASSERT_EQ(estimator.candidateDelaysMs.size(), 19U);
    EXPECT_EQ(estimator.candidateDelaysMs[16], 640);
    EXPECT_EQ(estimator.candidateDelaysMs[17], 720);
    EXPECT_EQ(estimator.maxCandidateDelaySamples(), 12800);
    EXPECT_EQ(estimator.samplesForMs(40), 640);
    EXPECT_EQ(estimator.rmsEnvelope(std::vector<float>(639, 0.5F)).size(), 1U) << "a partial frame is dropped";
}

TEST(MeetingAecDelayEstimator, FindsTwoHundredMillisecondDelayOfSyntheticEcho) {
    const Estimator estimator;
    const auto system = test::modulatedNoise(160000);
    const auto mic = test::delayed(system, 3200);
    const auto attempt = estimator.estimateAttempt(mic, 0, system, 0, 160000 - 12800);
    ASSERT_TRUE(std::holds_alternative<Estimator::Result>(attempt));
    const auto& result = std::get<Estimator::Result>(attempt);
    EXPECT_EQ(result.delayMs, 200);
    EXPECT_EQ(result.delaySamples, 3200);
    EXPECT_GT(result.score, 0.99);
    EXPECT_GT(result.confidence, 0.003);
    EXPECT_EQ(result.candidateScores.size(), 19U);
}

TEST(MeetingAecDelayEstimator, UnusableWindowsGiveTheirReasons) {
    const Estimator estimator;
    const auto noise = test::modulatedNoise(40000);
    const std::vector<float> silence(40000, 0.0F);
    struct Case {
        const char* name;
        std::vector<float> mic;
        std::vector<float> system;
        std::int64_t comparableEnd;
        const char* reason;
        std::int64_t windowSamples;
        std::optional<double> peak;
    };
    const std::vector<Case> cases{
        {"short history", noise, noise, 5000, "insufficientSystemHistory", 5000, std::nullopt},
        {"digital silence", noise, silence, 20000, "quietSystemAudio", 20000, 0.0},
        {"mic not received", std::vector<float>(100, 0.1F), noise, 20000, "missingMicCandidateWindows", 20000, {}},
    };
    for (const auto& c : cases) {
        const auto attempt = estimator.estimateAttempt(c.mic, 0, c.system, 0, c.comparableEnd);
        ASSERT_TRUE(std::holds_alternative<Estimator::Failure>(attempt)) << c.name;
        const auto& failure = std::get<Estimator::Failure>(attempt);
        EXPECT_EQ(failure.reason, c.reason) << c.name;
        EXPECT_EQ(failure.systemWindowSamples, c.windowSamples) << c.name;
        if (c.peak) {
            EXPECT_EQ(failure.systemPeak, c.peak) << c.name;
        }
    }
    const auto missing = std::get<Estimator::Failure>(estimator.estimateAttempt(cases[2].mic, 0, noise, 0, 20000));
    EXPECT_EQ(missing.missingCandidateCount, 19);
}

TEST(MeetingAecDelayEstimator, SilentMicrophoneCandidatesAreLowActiveOrScoreZero) {
    Estimator estimator;
    const auto system = test::modulatedNoise(40000);
    const std::vector<float> mic(60000, 0.0F);
    const auto attempt = estimator.estimateAttempt(mic, 0, system, 0, 40000);
    ASSERT_TRUE(std::holds_alternative<Estimator::Result>(attempt));
    EXPECT_EQ(std::get<Estimator::Result>(attempt).score, 0.0) << "zero microphone energy scores 0";
}

TEST(MeetingAecDelayEstimator, RecencyWeightedMedianFavoursNewerResults) {
    auto result = [](std::int64_t samples) {
        Estimator::Result r;
        r.delaySamples = samples;
        return r;
    };
    EXPECT_EQ(Estimator::recencyWeightedMedianDelay({}), 0);
    const std::vector<Estimator::Result> recent{result(3200), result(3200), result(4800)};
    EXPECT_EQ(Estimator::recencyWeightedMedianDelay(recent), 4800);
    const std::vector<Estimator::Result> older{result(4800), result(3200), result(3200)};
    EXPECT_EQ(Estimator::recencyWeightedMedianDelay(older), 3200);
}

}  // namespace
}  // namespace tandrel
