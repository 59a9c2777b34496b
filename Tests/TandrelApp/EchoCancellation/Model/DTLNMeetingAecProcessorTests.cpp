#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "EchoTestSignals.hpp"
#include "ModelTestSupport/TinyDTLNModels.hpp"
#include "TandrelApp/EchoCancellation/DTLNMeetingAecProcessor.hpp"
#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

const fs::path runtimeLibrary = VELLORO_ONNXRUNTIME_LIBRARY;

std::unique_ptr<DTLNMeetingAecProcessor> loadTiny(const fs::path& folder, test::TinyDTLNShape shape = {}) {
    test::writeTinyDTLNModels(folder, shape);
    return DTLNMeetingAecProcessor::load(runtimeLibrary, folder);
}

float maxAbs(std::span<const float> values) {
    float largest = 0;
    for (const float v : values) {
        largest = std::max(largest, std::fabs(v));
    }
    return largest;
}

TEST(DTLNMeetingAecProcessor, OverlapAddsBlocksAndCarriesStatesBetweenFrames) {
    testing::TemporaryDirectory folder;
    // Mask 1 and gain 1/4: the four overlapping blocks add up to the input, 384 samples late.
    auto processor = loadTiny(folder.path());
    EXPECT_EQ(processor->name(), "dtln");
    EXPECT_EQ(processor->frameSize(), 512);
    const auto input = test::modulatedNoise(512 * 6);
    std::vector<float> output;
    for (int frame = 0; frame < 6; ++frame) {
        const auto cleaned = processor->processFrame(std::span(input).subspan(static_cast<std::size_t>(frame) * 512, 512),
                                                     std::vector<float>(512, 0.0F));
        EXPECT_EQ(cleaned.size(), 512U);
        output.insert(output.end(), cleaned.begin(), cleaned.end());
        EXPECT_EQ(processor->stageOneStates().front(), 4.0F * static_cast<float>(frame + 1)) << "one state step per block";
        EXPECT_EQ(processor->stageTwoStates().back(), 4.0F * static_cast<float>(frame + 1));
    }
    for (std::size_t i = 384; i < output.size(); ++i) {
        ASSERT_NEAR(output[i], input[i - 384], 1e-4) << i;
    }

    processor->reset();
    EXPECT_EQ(processor->stageOneStates().front(), 0.0F);
    const auto restarted = processor->processFrame(std::span(input).subspan(0, 512), std::vector<float>(512, 0.0F));
    for (std::size_t i = 0; i < restarted.size(); ++i) {
        ASSERT_NEAR(restarted[i], output[i], 1e-6) << "after a reset the stream starts over, sample " << i;
    }
}

TEST(DTLNMeetingAecProcessor, BuffersFramesThatAreNotWholeBlocks) {
    testing::TemporaryDirectory folder;
    auto processor = loadTiny(folder.path());
    const auto input = test::modulatedNoise(300);
    EXPECT_EQ(processor->processFrame(std::span(input).subspan(0, 100), std::vector<float>(100, 0.0F)).size(), 0U);
    EXPECT_EQ(processor->processFrame(std::span(input).subspan(100, 200), std::vector<float>(200, 0.0F)).size(), 256U);
}

TEST(DTLNMeetingAecProcessor, SubtractsTheLoopbackThatTheModelRemoves) {
    testing::TemporaryDirectory folder;
    auto processor = loadTiny(folder.path(), {1.0F, 0.25F, 0.25F});
    const auto signal = test::modulatedNoise(512 * 4);
    float largest = 0;
    for (int frame = 0; frame < 4; ++frame) {
        const auto part = std::span(signal).subspan(static_cast<std::size_t>(frame) * 512, 512);
        largest = std::max(largest, maxAbs(processor->processFrame(part, part)));
    }
    EXPECT_LT(largest, 1e-4);
}

TEST(DTLNMeetingAecProcessor, MissingStageFailsNamingTheFile) {
    testing::TemporaryDirectory folder;
    test::writeTinyDTLNModels(folder.path());
    fs::remove(folder / "dtln_aec_512_2.onnx");
    try {
        DTLNMeetingAecProcessor::load(runtimeLibrary, folder.path());
        FAIL() << "loaded without its second stage";
    } catch (const onnx::ONNXRuntimeError& error) {
        EXPECT_EQ(error.errorCode(), onnx::ONNXRuntimeError::Code::modelNotLoadable);
        EXPECT_NE(std::string(error.what()).find("dtln_aec_512_2.onnx"), std::string::npos) << error.what();
    }
}

TEST(MeetingAecModelBundle, FindsTheFirstDirectoryHoldingBothStages) {
    testing::TemporaryDirectory prefix;
    const fs::path executable = prefix / "bin/tandrel";
    fs::create_directories(prefix / "bin");
    const auto candidates = MeetingAecModelBundle::candidateURLs(executable);
    ASSERT_EQ(candidates.size(), 2U);
    EXPECT_EQ(candidates[0], prefix.path() / "share/tandrel/DTLN-aec-large");
    EXPECT_EQ(candidates[1], prefix.path() / "bin/DTLN-aec-large");

    try {
        MeetingAecModelBundle::resolve(executable);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not locate DTLN-aec-large in: " + candidates[0].string() + ", " + candidates[1].string());
    }
    fs::create_directories(candidates[0].parent_path());
    std::ofstream(candidates[0]).put('x');  // a plain file is skipped
    fs::create_directories(candidates[1]);
    EXPECT_THROW(MeetingAecModelBundle::resolve(executable), std::runtime_error) << "a folder without the stages is skipped";
    test::writeTinyDTLNModels(candidates[1]);
    EXPECT_EQ(MeetingAecModelBundle::resolve(executable), candidates[1]);
}

// The canceller over the generated DTLN stages: once the 200 ms delay is accepted, the aligned
// reference lets the model remove an exact echo completely.
TEST(MeetingNeuralAecWithDTLN, RemovesAnAlignedEchoOnceTheDelayIsFound) {
    testing::TemporaryDirectory folder;
    test::writeTinyDTLNModels(folder.path(), {1.0F, 0.25F, 0.25F});
    Log log{"meeting-aec", "MeetingAec", [](const LogEmission&) {}};
    MeetingNeuralAec aec(MeetingAecProcessorSelection::dtlnOnly,
                         {nullptr, [&] { return DTLNMeetingAecProcessor::load(runtimeLibrary, folder.path()); }}, log);
    aec.preload();
    ASSERT_TRUE(aec.isLoaded());
    aec.resetForStreaming();
    const std::size_t total = 16000 * 12;
    const auto system = test::modulatedNoise(total);
    const auto mic = test::delayed(system, 3200, 1.0F);
    std::vector<float> out;
    for (std::size_t at = 0; at < total; at += 1600) {
        aec.feedSystemSamples(std::span(system).subspan(at, 1600));
        for (const auto& part : {aec.processStreamingMic({}), aec.processStreamingMic(std::span(mic).subspan(at, 1600))}) {
            out.insert(out.end(), part.begin(), part.end());
        }
    }
    EXPECT_EQ(aec.currentDelaySamples(), 3200);
    ASSERT_GT(out.size(), 16000U * 10);
    EXPECT_GT(maxAbs(std::span(mic).subspan(16000 * 9, 16000)), 0.1F);
    EXPECT_LT(maxAbs(std::span(out).subspan(16000 * 9, 16000)), 1e-3) << "the last seconds are echo-free";
}

}  // namespace
}  // namespace tandrel
