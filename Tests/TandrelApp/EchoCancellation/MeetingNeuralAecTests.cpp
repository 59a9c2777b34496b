#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "EchoTestSignals.hpp"
#include "FakeAecProcessor.hpp"
#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {
namespace {

using test::RecordingAecProcessor;

class MeetingNeuralAecTest : public ::testing::Test {
protected:
    // A canceller whose LocalVQE and DTLN loads hand out `processor` (when given) or fail.
    std::unique_ptr<MeetingNeuralAec> canceller(MeetingAecProcessorSelection selection,
                                                std::unique_ptr<RecordingAecProcessor> processor = nullptr) {
        auto shared = std::make_shared<std::unique_ptr<RecordingAecProcessor>>(std::move(processor));
        processor_ = shared->get();
        auto loader = [this, shared](const char* kind) {
            return [this, shared, kind]() -> std::unique_ptr<MeetingAecProcessor> {
                attempts_.emplace_back(kind);
                if (*shared == nullptr || (*shared)->name() != kind) {
                    throw std::runtime_error("unavailable");
                }
                return std::move(*shared);
            };
        };
        return std::make_unique<MeetingNeuralAec>(selection, MeetingNeuralAec::ProcessorLoaders{loader("localvqe"), loader("dtln")},
                                                  log_);
    }

    bool logged(const std::string& event) const {
        return std::any_of(lines_.begin(), lines_.end(), [&](const LogEmission& e) { return e.publicLine.find(event) != std::string::npos; });
    }

    std::ptrdiff_t count(const std::string& event) const {
        return std::count_if(lines_.begin(), lines_.end(), [&](const LogEmission& e) { return e.publicLine.find(event) != std::string::npos; });
    }

    std::vector<LogEmission> lines_;
    Log log_{"meeting-aec", "MeetingAec", [this](const LogEmission& emission) { lines_.push_back(emission); }};
    RecordingAecProcessor* processor_ = nullptr;
    std::vector<std::string> attempts_;
};

TEST(MeetingAecProcessorSelection, ReadsTheEnvironmentValueCaseInsensitively) {
    struct Case {
        const char* value;
        MeetingAecProcessorSelection expected;
    };
    for (const Case& c : {Case{nullptr, MeetingAecProcessorSelection::production},
                          Case{"DTLN", MeetingAecProcessorSelection::dtlnOnly},
                          Case{" dtln", MeetingAecProcessorSelection::production},
                          Case{"LocalVQE-Strict", MeetingAecProcessorSelection::localVQEStrict},
                          Case{"localvqe", MeetingAecProcessorSelection::production}}) {
        EXPECT_EQ(aecProcessorSelection(c.value), c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(MeetingNeuralAecTest, WithoutProcessorTheMicrophonePassesThroughUnchanged) {
    auto aec = canceller(MeetingAecProcessorSelection::production);
    aec->preload();
    EXPECT_EQ(attempts_, (std::vector<std::string>{"localvqe", "dtln"}));
    EXPECT_TRUE(logged("localvqe_preload_failed"));
    EXPECT_TRUE(logged("dtln_aec_preload_failed"));
    aec->resetForStreaming();
    const auto mic = test::modulatedNoise(5000);
    aec->feedSystemSamples(test::modulatedNoise(5000, 3));
    EXPECT_EQ(aec->processStreamingMic(mic), mic);
    EXPECT_EQ(aec->processStreamingMic(mic), mic);
    EXPECT_EQ(count("processor_not_loaded_passing_through_raw_mic_audio"), 1) << "once per stream, not per block";
    aec->resetForStreaming();
    EXPECT_EQ(aec->processStreamingMic(mic), mic);
    EXPECT_EQ(count("processor_not_loaded_passing_through_raw_mic_audio"), 2);
    EXPECT_TRUE(aec->flushStreamingMic().empty());
    const auto snapshot = aec->diagnosticsSnapshot();
    EXPECT_FALSE(snapshot.ready);
    EXPECT_EQ(snapshot.micSamplesReceived, 5000);
    EXPECT_EQ(snapshot.processedFrames, 0);
}

TEST_F(MeetingNeuralAecTest, StrictSelectionNeverFallsBackToDtln) {
    auto aec = canceller(MeetingAecProcessorSelection::localVQEStrict, std::make_unique<RecordingAecProcessor>("dtln", 512));
    aec->preload();
    EXPECT_EQ(attempts_, (std::vector<std::string>{"localvqe"}));
    EXPECT_FALSE(aec->isLoaded());
}

TEST_F(MeetingNeuralAecTest, ProductionFallsBackToDtlnWithItsFrameSize) {
    auto aec = canceller(MeetingAecProcessorSelection::production, std::make_unique<RecordingAecProcessor>("dtln", 512));
    aec->preload();
    EXPECT_TRUE(aec->isLoaded());
    EXPECT_EQ(aec->frameSize(), 512);
    EXPECT_TRUE(logged("dtln_aec_model_preloaded"));
    EXPECT_TRUE(aec->diagnosticsSnapshot().ready);
}

TEST_F(MeetingNeuralAecTest, MicrophoneWaitsForItsReferenceUpToThreeSeconds) {
    auto aec = canceller(MeetingAecProcessorSelection::production, std::make_unique<RecordingAecProcessor>("localvqe", 256));
    aec->preload();
    ASSERT_EQ(aec->frameSize(), 256);
    aec->resetForStreaming();
    EXPECT_TRUE(aec->processStreamingMic(std::vector<float>(1000, 0.5F)).empty()) << "no system audio yet";
    aec->feedSystemSamples(std::vector<float>(600, 0.25F));
    const auto ready = aec->processStreamingMic({});
    EXPECT_EQ(ready.size(), 512U) << "two frames are now covered by system audio";
    EXPECT_EQ(ready.front(), 0.25F);
    EXPECT_EQ(processor_->references[1][0], 0.25F);
    EXPECT_TRUE(aec->processStreamingMic(std::vector<float>(47000, 0.5F)).empty()) << "48,000 samples may wait";
    const auto forced = aec->processStreamingMic(std::vector<float>(1000, 0.5F));
    EXPECT_FALSE(forced.empty()) << "beyond 48,000 pending the frames go out with what reference exists";
    const auto flushed = aec->flushStreamingMic();
    EXPECT_EQ(ready.size() + forced.size() + flushed.size(), 49000U);
    const auto snapshot = aec->diagnosticsSnapshot();
    EXPECT_EQ(snapshot.fullReferenceFrames, 2);
    EXPECT_EQ(snapshot.partialReferenceFrames, 1);
    EXPECT_EQ(snapshot.missingReferenceFrames, snapshot.processedFrames - 3);
    EXPECT_EQ(snapshot.bufferedMicSamples, 0);
}

TEST_F(MeetingNeuralAecTest, FlushProcessesTheLastPartialFrameZeroExtended) {
    auto aec = canceller(MeetingAecProcessorSelection::production, std::make_unique<RecordingAecProcessor>("localvqe", 256));
    aec->preload();
    aec->resetForStreaming();
    aec->feedSystemSamples(std::vector<float>(1000, 0.1F));
    EXPECT_TRUE(aec->processStreamingMic(std::vector<float>(100, 0.8F)).empty());
    const auto flushed = aec->flushStreamingMic();
    ASSERT_EQ(flushed.size(), 100U);
    EXPECT_EQ(flushed[99], 0.4F);
    ASSERT_EQ(processor_->mics.size(), 1U);
    EXPECT_EQ(processor_->mics[0][100], 0.0F);
    EXPECT_EQ(aec->diagnosticsSnapshot().processedFrames, 1);
    EXPECT_TRUE(aec->flushStreamingMic().empty());
}

TEST_F(MeetingNeuralAecTest, FailedFrameGoesOutUnprocessed) {
    auto aec = canceller(MeetingAecProcessorSelection::production, std::make_unique<RecordingAecProcessor>("localvqe", 256));
    aec->preload();
    aec->resetForStreaming();
    processor_->fail = true;
    aec->feedSystemSamples(std::vector<float>(256, 0.1F));
    const std::vector<float> mic(256, 0.3F);
    EXPECT_EQ(aec->processStreamingMic(mic), mic);
    EXPECT_TRUE(logged("frame_processing_failed"));
    EXPECT_EQ(aec->diagnosticsSnapshot().processedFrames, 1);
}

TEST_F(MeetingNeuralAecTest, FirstEstimateWaitsAndLaterOnesFollowEveryTwoSeconds) {
    auto aec = canceller(MeetingAecProcessorSelection::production);
    aec->resetForStreaming();
    aec->processStreamingMic(std::vector<float>(9000, 0.1F));
    auto skips = aec->diagnosticsSnapshot().delaySkipHistory;
    ASSERT_EQ(skips.size(), 1U);
    EXPECT_EQ(skips[0].reason, "waitingForComparableSystemAudio");
    EXPECT_FALSE(skips[0].comparableEndSample);
    aec->processStreamingMic(std::vector<float>(31999, 0.1F));
    EXPECT_EQ(aec->diagnosticsSnapshot().delaySkipHistory.size(), 1U) << "next one is due at 9,000 + 32,000";
    aec->processStreamingMic(std::vector<float>(1, 0.1F));
    EXPECT_EQ(aec->diagnosticsSnapshot().delaySkipHistory.size(), 2U);
}

// System audio leads the microphone's echo by 200 ms (3,200 samples); the canceller must find it
// and align the reference of every later DTLN frame with it.
TEST_F(MeetingNeuralAecTest, AcceptsSyntheticTwoHundredMillisecondDelayAndAlignsTheReference) {
    auto aec = canceller(MeetingAecProcessorSelection::dtlnOnly, std::make_unique<RecordingAecProcessor>("dtln", 512));
    aec->preload();
    aec->resetForStreaming();
    const std::size_t total = 16000 * 12;
    const auto system = test::modulatedNoise(total);
    const auto mic = test::delayed(system, 3200);
    const std::size_t block = 1600;
    std::size_t out = 0;
    for (std::size_t at = 0; at < total; at += block) {
        aec->feedSystemSamples(std::span(system).subspan(at, block));
        out += aec->processStreamingMic({}).size();
        out += aec->processStreamingMic(std::span(mic).subspan(at, block)).size();
    }
    out += aec->flushStreamingMic().size();
    EXPECT_EQ(out, total);
    EXPECT_EQ(aec->currentDelaySamples(), 3200);
    const auto snapshot = aec->diagnosticsSnapshot();
    EXPECT_EQ(snapshot.currentDelayMs, 200);
    ASSERT_FALSE(snapshot.delayHistory.empty());
    EXPECT_EQ(snapshot.delayHistory.back().delayMs, 200);
    EXPECT_EQ(snapshot.delayHistory.back().decision.rfind("accepted", 0), 0U) << snapshot.delayHistory.back().decision;
    EXPECT_EQ(snapshot.delayHistory.back().appliedDelayMs, 200);

    // The last full frame before the flush: its reference is the system audio 3,200 samples earlier.
    const std::size_t frames = processor_->mics.size();
    const std::size_t frameStart = (frames - 2) * 512;
    EXPECT_TRUE(std::equal(processor_->references[frames - 2].begin(), processor_->references[frames - 2].end(),
                           system.begin() + static_cast<std::ptrdiff_t>(frameStart - 3200)));
    EXPECT_LE(snapshot.bufferedSystemSamples, 128000 + 12800 + 512);

    aec->resetForStreaming();
    EXPECT_EQ(processor_->resets, 2);
    EXPECT_TRUE(aec->isLoaded());
    EXPECT_EQ(aec->currentDelaySamples(), 0);
    EXPECT_TRUE(aec->diagnosticsSnapshot().delayHistory.empty());
}

TEST(MeetingAecDelayDecision, AppliesTheFirstRuleThatHolds) {
    using Result = MeetingAecDelayEstimator::Result;
    auto result = [](double score, double confidence, std::int64_t delayMs, double baselineScore) {
        Result r;
        r.score = score;
        r.confidence = confidence;
        r.delayMs = delayMs;
        r.delaySamples = delayMs * 16;
        r.candidateScores = {{0, baselineScore, 30}, {delayMs, score, 30}};
        return r;
    };
    auto delays = [&](std::vector<std::int64_t> ms) {
        std::vector<Result> recent;
        for (auto d : ms) {
            recent.push_back(result(0.6, 0, d, 0));
        }
        return recent;
    };
    struct Case {
        const char* name;
        Result result;
        std::vector<Result> recent;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"clear winner", result(0.60, 0.01, 200, 0.1), {}, "acceptedConfidence"},
        {"separated from the baseline", result(0.90, 0.001, 200, 0.88), {}, "acceptedBaselineSeparation"},
        {"too close to the baseline", result(0.90, 0.001, 200, 0.89), {}, "rejectedLowConfidence"},
        {"supported by three of the last five", result(0.90, 0.001, 200, 0.89), delays({0, 640, 160, 240, 200}),
         "acceptedRepeatedSupport"},
        {"support outside 80 ms", result(0.90, 0.001, 200, 0.89), delays({400, 400, 120, 280}), "rejectedLowConfidence"},
        {"weak score", result(0.50, 0.2, 200, 0.0), delays({200, 200, 200}), "rejectedLowConfidence"},
    };
    for (const auto& c : cases) {
        const auto decision = MeetingNeuralAec::delayDecision(c.result, c.recent);
        EXPECT_EQ(std::string(decision.reason), c.reason) << c.name;
        EXPECT_EQ(decision.shouldApply, std::string(c.reason).starts_with("accepted")) << c.name;
    }
}

}  // namespace
}  // namespace tandrel
