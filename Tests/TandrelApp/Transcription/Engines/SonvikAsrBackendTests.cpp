// The Sonvik backend over whisper.cpp's real Parakeet implementation and a generated model,
// downloaded from a model host on loopback through the authenticated store.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "Concurrency/CancellationError.hpp"
#include "Engines/EngineTestSupport.hpp"
#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelApp/Transcription/SonvikAsrBackend.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* parakeetV3 = "FluidInference/parakeet-tdt-0.6b-v3-coreml";

class SonvikBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        assets = new testing::TemporaryDirectory();
        test::writeTinyParakeetModel(*assets / "model.bin");
        WavWriter::writeWAV(std::vector<float>(3 * 16000, 0.0f), *assets / "silence.wav");
        WavWriter::writeWAV(test::samplesOfLength(test::spokenSamples("hello there, how are you", assets->path()), 3.0),
                            *assets / "speech.wav");
    }
    static void TearDownTestSuite() { delete assets; }

    void SetUp() override
    {
        ::unsetenv("TANDREL_PARAKEET_MODEL_DIR");
        fs::create_directories(scratch / "tmp");
    }

    std::shared_ptr<SonvikTranscriber> transcriber(const std::string& record)
    {
        SonvikTranscriber::Options options;
        options.resolveModel = [root = scratch / "models", record, this](int version) {
            versions.push_back(version);
            return SpeechEngineModel::parakeet(version, root, record);
        };
        options.threads = 2;
        options.download.temporaryDirectory = scratch / "tmp";
        return std::make_shared<SonvikTranscriber>(std::move(options));
    }

    fs::path readyFile() const
    {
        return scratch / "models" / "sonvik" / "parakeet-tdt-0.6b-v3" / ".authenticated" / test::pinnedCommit /
               "ggml-parakeet-tdt-0.6b-v3-q8_0.bin";
    }

    static testing::TemporaryDirectory* assets;
    testing::TemporaryDirectory scratch;
    std::vector<int> versions;
    test::PinnedModelHost host{"ggml-org/parakeet-GGUF", "ggml-parakeet-tdt-0.6b-v3-q8_0.bin",
                               test::fileBytes(*assets / "model.bin")};
};

testing::TemporaryDirectory* SonvikBackendTest::assets = nullptr;

TEST_F(SonvikBackendTest, DownloadsOnceThenTranscribesSpeechIntoTimedSegmentsInsideTheAudio)
{
    SonvikAsrBackend backend(transcriber(host.record));
    test::ProgressLog progress;
    test::wait(backend.prepare(parakeetV3, progress.callback()));
    EXPECT_EQ(versions, std::vector<int>{3});
    EXPECT_EQ(host.downloads(), 1u);
    // How many percentages show between 0 and 100 depends on the transfer's pace.
    auto statuses = progress.statuses();
    ASSERT_GE(statuses.size(), 5u);
    EXPECT_EQ(statuses.front(), "Checking Parakeet v3...");
    EXPECT_EQ(statuses[1], "Downloading Parakeet v3 \u00B7 0%");
    EXPECT_EQ(statuses[statuses.size() - 3], "Downloading Parakeet v3 \u00B7 100%");
    EXPECT_EQ(statuses[statuses.size() - 2], "Compiling Parakeet v3...");
    EXPECT_EQ(statuses.back(), "Loading Parakeet v3...");

    const auto speech = test::wait(backend.transcribe({*assets / "speech.wav", "fr"}));
    ASSERT_FALSE(speech.text.empty());
    ASSERT_FALSE(speech.segments.empty());
    for (const auto& segment : speech.segments) {
        EXPECT_GE(segment.start, 0.0);
        EXPECT_LE(segment.start, segment.end);
        EXPECT_LE(segment.end, 3.0);
        EXPECT_FALSE(segment.text.empty());
    }

    const auto silence = test::wait(backend.transcribe({*assets / "silence.wav", std::nullopt}));
    EXPECT_EQ(silence.text, "");
    EXPECT_TRUE(silence.segments.empty());

    // Loaded already: no progress, no request, no new model.
    test::ProgressLog again;
    test::wait(backend.prepare(parakeetV3, again.callback()));
    EXPECT_TRUE(again.statuses().empty());
    EXPECT_EQ(host.downloads(), 1u);
}

TEST_F(SonvikBackendTest, AVersion2ModelIdLoadsVersion2)
{
    EXPECT_EQ(SonvikAsrBackend::parakeetVersion("FluidInference/parakeet-tdt-0.6b-v2-coreml"), 2);
    EXPECT_EQ(SonvikAsrBackend::parakeetVersion(parakeetV3), 3);
    // No pinned ggml file of version 2 exists: it fails with the reason, before any request.
    SonvikAsrBackend backend(transcriber("{}"));
    try {
        test::wait(backend.prepare("FluidInference/parakeet-tdt-0.6b-v2-coreml", {}));
        FAIL() << "loaded an unpinned model";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("Parakeet v2 can't be downloaded"), std::string::npos) << error.what();
    }
    EXPECT_EQ(versions, std::vector<int>{2});
    EXPECT_EQ(host.downloads(), 0u);
}

TEST_F(SonvikBackendTest, ADamagedModelThatWasCompleteIsRepairedByOneFreshDownload)
{
    test::wait(transcriber(host.record)->loadModels(3, {}));
    {
        std::fstream file(readyFile(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file.write("damaged!", 8);
    }
    test::ProgressLog progress;
    test::wait(transcriber(host.record)->loadModels(3, progress.callback()));
    EXPECT_EQ(host.downloads(), 2u);
    const auto statuses = progress.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Repairing Parakeet v3 model files..."), statuses.end());
}

TEST_F(SonvikBackendTest, TranscribingBeforeLoadingOrAfterUnloadingIsRefused)
{
    SonvikAsrBackend backend(transcriber(host.record));
    const auto expectNotLoaded = [&] {
        try {
            test::wait(backend.transcribe({*assets / "speech.wav", std::nullopt}));
            FAIL() << "transcribed without a model";
        } catch (const SonvikTranscriber::TranscriberError& error) {
            EXPECT_STREQ(error.what(), "Sonvik models not loaded. Call loadModels() first.");
        }
    };
    expectNotLoaded();
    test::wait(backend.prepare(parakeetV3, {}));
    test::wait(backend.unload());
    expectNotLoaded();
}

TEST_F(SonvikBackendTest, ACancelledTranscriptionEndsWithACancellation)
{
    const auto engine = transcriber(host.record);
    test::wait(engine->loadModels(3, {}));
    WavWriter::writeWAV(test::samplesOfLength(test::spokenSamples("a long recording", scratch.path()), 120.0),
                        scratch / "long.wav");
    const auto task = engine->transcribe(scratch / "long.wav");
    auto running = std::async(std::launch::async, [task] { return test::wait(task); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    task.cancel();
    EXPECT_THROW(running.get(), CancellationError);
}

}  // namespace
}  // namespace tandrel
