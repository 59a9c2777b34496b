// The Whisper backend over real whisper.cpp and a generated model, downloaded from a model host
// on loopback through the authenticated store.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "Concurrency/CancellationError.hpp"
#include "Engines/EngineTestSupport.hpp"
#include "Engines/GeneratedWhisperTranscription.hpp"
#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelApp/Transcription/WhisperRunAsrBackend.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

class WhisperRunBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        assets = new testing::TemporaryDirectory();
        test::writeTinyWhisperModel(*assets / "model.bin");
        WavWriter::writeWAV(std::vector<float>(3 * 16000, 0.0f), *assets / "silence.wav");
        WavWriter::writeWAV(test::samplesOfLength(test::spokenSamples("hello there, how are you", assets->path()), 3.0),
                            *assets / "speech.wav");
    }
    static void TearDownTestSuite() { delete assets; }

    void SetUp() override
    {
        ::unsetenv("TANDREL_WHISPER_MODEL_DIR");
        fs::create_directories(scratch / "tmp");
    }

    std::shared_ptr<WhisperRunTranscriber> transcriber(const std::string& record)
    {
        return std::make_shared<WhisperRunTranscriber>(testing::quickWhisperOptions(scratch.path(), record));
    }

    fs::path readyFile() const
    {
        return scratch / "models" / "whisperrun" / "openai_whisper-tiny.en" / ".authenticated" / test::pinnedCommit / "ggml-tiny.en.bin";
    }

    static testing::TemporaryDirectory* assets;
    testing::TemporaryDirectory scratch;
    test::PinnedModelHost host{"ggerganov/whisper.cpp", "ggml-tiny.en.bin", test::fileBytes(*assets / "model.bin")};
};

testing::TemporaryDirectory* WhisperRunBackendTest::assets = nullptr;

TEST_F(WhisperRunBackendTest, BothNameFormsOfAModelShareOneFolderAndFile)
{
    const auto shortForm = SpeechEngineModel::whisper("tiny.en", "/models");
    const auto longForm = SpeechEngineModel::whisper("openai_whisper-tiny.en", "/models");
    EXPECT_EQ(shortForm->folder(), fs::path("/models/whisperrun/openai_whisper-tiny.en"));
    EXPECT_EQ(longForm->folder(), shortForm->folder());
    EXPECT_EQ(longForm->fileName(), "ggml-tiny.en.bin");
    EXPECT_EQ(shortForm->fileName(), longForm->fileName());
}

TEST_F(WhisperRunBackendTest, DownloadsOnceThenTranscribesSilenceToNothingAndSpeechToOneUntimedSegment)
{
    WhisperRunAsrBackend backend(transcriber(host.record));
    test::ProgressLog progress;
    test::wait(backend.prepare("tiny.en", progress.callback()));
    EXPECT_EQ(host.downloads(), 1u);
    const auto statuses = progress.statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Checking Whisper model files...");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Downloading Whisper..."), statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Loading Whisper model..."), statuses.end());
    EXPECT_EQ(statuses.back(), "Warming up Whisper...");

    const auto silence = test::wait(backend.transcribe({*assets / "silence.wav", "de"}));
    EXPECT_EQ(silence.text, "");
    EXPECT_TRUE(silence.segments.empty());

    const auto speech = test::wait(backend.transcribe({*assets / "speech.wav", std::nullopt}));
    ASSERT_FALSE(speech.text.empty());
    ASSERT_EQ(speech.segments.size(), 1u);
    EXPECT_EQ(speech.segments[0], (SpeechSegment{0, 0, speech.text}));

    // The same model again: nothing is reported or fetched; the warm-up still runs.
    test::ProgressLog again;
    test::wait(backend.prepare("tiny.en", again.callback()));
    EXPECT_EQ(again.statuses(), std::vector<std::string>{"Warming up Whisper..."});
    EXPECT_EQ(host.downloads(), 1u);
}

TEST_F(WhisperRunBackendTest, TheOtherNameFormFindsTheDownloadedModel)
{
    test::wait(transcriber(host.record)->loadModel("tiny.en", {}));
    const auto other = transcriber(host.record);
    EXPECT_TRUE(other->isModelDownloaded("openai_whisper-tiny.en"));
    test::wait(other->loadModel("openai_whisper-tiny.en", {}));
    EXPECT_EQ(host.downloads(), 1u);
    other->deleteModel("openai_whisper-tiny.en");
    EXPECT_FALSE(other->isModelDownloaded("tiny.en"));
}

TEST_F(WhisperRunBackendTest, ACorruptModelFileIsRemovedAndFetchedAgainOnce)
{
    test::wait(transcriber(host.record)->loadModel("tiny.en", {}));
    ASSERT_TRUE(fs::exists(readyFile()));
    {
        // Same size, other bytes: only the digest tells.
        std::fstream file(readyFile(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(1000);
        file.write("corrupt!", 8);
    }
    const auto fresh = transcriber(host.record);
    EXPECT_TRUE(fresh->isModelDownloaded("tiny.en"));
    test::ProgressLog progress;
    test::wait(fresh->loadModel("tiny.en", progress.callback()));
    EXPECT_EQ(host.downloads(), 2u);
    const auto statuses = progress.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Repairing Whisper model files..."), statuses.end());
    EXPECT_EQ(test::fileBytes(readyFile()), test::fileBytes(*assets / "model.bin"));
}

TEST_F(WhisperRunBackendTest, AFreshDownloadThatCannotBeLoadedFailsWithoutASecondDownload)
{
    test::PinnedModelHost broken{"ggerganov/whisper.cpp", "ggml-tiny.en.bin", "not a whisper model at all"};
    EXPECT_THROW(test::wait(transcriber(broken.record)->loadModel("tiny.en", {})), whisper::WhisperBridgeError);
    EXPECT_EQ(broken.downloads(), 1u);
}

TEST_F(WhisperRunBackendTest, AModelWithoutPinnedDigestsIsNeverDownloadedAndSaysWhy)
{
    WhisperRunAsrBackend backend(transcriber("{\"repository\": \"ggerganov/whisper.cpp\", \"commit\": \"\", \"files\": []}"));
    try {
        test::wait(backend.prepare("tiny.en", {}));
        FAIL() << "prepared an unpinned model";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("TANDREL_WHISPER_MODEL_DIR"), std::string::npos) << error.what();
    }
    EXPECT_EQ(host.downloads(), 0u);
}

TEST_F(WhisperRunBackendTest, RefusesOtherBackendsModelsAndTranscriptionsBeforeLoading)
{
    WhisperRunAsrBackend backend(transcriber(host.record));
    EXPECT_THROW(test::wait(backend.prepare("FluidInference/parakeet-tdt-0.6b-v3-coreml", {})), Error);
    EXPECT_EQ(host.downloads(), 0u);
    try {
        test::wait(backend.transcribe({*assets / "silence.wav", std::nullopt}));
        FAIL() << "transcribed without a model";
    } catch (const WhisperRunTranscriber::TranscriberError& error) {
        EXPECT_STREQ(error.what(), "WhisperRun model not loaded.");
    }
}

TEST_F(WhisperRunBackendTest, ACancelledTranscriptionEndsWithACancellation)
{
    const auto engine = transcriber(host.record);
    test::wait(engine->loadModel("tiny.en", {}));
    WavWriter::writeWAV(test::samplesOfLength(test::spokenSamples("a long recording", scratch.path()), 60.0),
                        scratch / "long.wav");
    const auto task = engine->transcribe(scratch / "long.wav");
    auto running = std::async(std::launch::async, [task] { return test::wait(task); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    task.cancel();
    EXPECT_THROW(running.get(), CancellationError);
}

}  // namespace
}  // namespace tandrel
