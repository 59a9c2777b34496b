// The Qwen3 ASR backend over a scripted recogniser runtime (no runtime here runs the model).
#include <gtest/gtest.h>

#include <mutex>

#include "Engines/EngineTestSupport.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelApp/Transcription/Qwen3AsrBackend.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
constexpr const char* qwenModel = "FluidInference/qwen3-asr-0.6b-coreml";

// Answers silence with nothing and any other audio with the scripted text.
class ScriptedRecognizer final : public Qwen3Recognizer {
public:
    explicit ScriptedRecognizer(std::string text) : text_(std::move(text)) {}
    std::string transcribe(std::span<const float> samples, const std::optional<std::string>& language, int maxNewTokens,
                           std::stop_token) override
    {
        EXPECT_FALSE(language.has_value());
        EXPECT_EQ(maxNewTokens, 512);
        for (const float sample : samples) {
            if (sample != 0.0f) {
                return text_;
            }
        }
        return "";
    }

private:
    std::string text_;
};

struct ScriptedRuntime {
    std::mutex mutex;
    bool filesExist = false;
    int failingLoads = 0;
    std::vector<bool> downloads;
    int loads = 0;

    Qwen3Runtime runtime(const fs::path& folder)
    {
        Qwen3Runtime result;
        result.defaultCacheDirectory = [folder] { return folder; };
        result.modelsExist = [this](const fs::path&) { return filesExist; };
        result.download = [this, folder](bool force, const SonvikToolkitProgressHandler& progress, std::stop_token) {
            std::lock_guard lock(mutex);
            downloads.push_back(force);
            if (progress) {
                progress({0.25, SonvikToolkitProgress::Phase::downloading, 1, 4});
            }
            return folder;
        };
        result.load = [this](const fs::path&) -> std::shared_ptr<Qwen3Recognizer> {
            std::lock_guard lock(mutex);
            ++loads;
            if (failingLoads > 0) {
                --failingLoads;
                throw Error("ScriptedRuntime", 1, "damaged model file");
            }
            return std::make_shared<ScriptedRecognizer>("  hello from qwen \n");
        };
        return result;
    }
};

class Qwen3BackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WavWriter::writeWAV(std::vector<float>(16000, 0.0f), scratch / "silence.wav");
        WavWriter::writeWAV(std::vector<float>(16000, 0.25f), scratch / "speech.wav");
    }
    testing::TemporaryDirectory scratch;
    ScriptedRuntime script;
};

TEST_F(Qwen3BackendTest, LoadsOnceWarmsUpAndReturnsTrimmedTextAsOneUntimedSegment)
{
    Qwen3AsrBackend backend(std::make_shared<Qwen3AsrTranscriber>(script.runtime(scratch / "cache")));
    test::ProgressLog progress;
    test::wait(backend.prepare(qwenModel, progress.callback()));
    EXPECT_EQ(progress.statuses(), (std::vector<std::string>{"Downloading Qwen3 ASR \u00B7 50%", "Loading Qwen3 ASR...",
                                                             "Warming up Qwen3 ASR..."}));
    test::ProgressLog again;
    test::wait(backend.prepare(qwenModel, again.callback()));
    EXPECT_TRUE(again.statuses().empty());
    EXPECT_EQ(script.loads, 1);

    const auto silence = test::wait(backend.transcribe({scratch / "silence.wav", "de"}));
    EXPECT_EQ(silence, (SpeechTranscriptionResult{"", {}}));
    const auto speech = test::wait(backend.transcribe({scratch / "speech.wav", std::nullopt}));
    EXPECT_EQ(speech, (SpeechTranscriptionResult{"hello from qwen", {{0, 0, "hello from qwen"}}}));

    test::wait(backend.unload());
    try {
        test::wait(backend.transcribe({scratch / "speech.wav", std::nullopt}));
        FAIL() << "transcribed after unloading";
    } catch (const Qwen3AsrTranscriber::TranscriberError& error) {
        EXPECT_STREQ(error.what(), "Qwen3 ASR models not loaded. Call loadModels() first.");
    }
}

TEST_F(Qwen3BackendTest, DamagedFilesAreRepairedByOneForcedDownloadOnlyWhenTheyWereThereBefore)
{
    script.filesExist = true;
    script.failingLoads = 1;
    test::ProgressLog progress;
    test::wait(Qwen3AsrTranscriber(script.runtime(scratch / "cache")).loadModels(progress.callback()));
    EXPECT_EQ(script.downloads, (std::vector<bool>{false, true}));
    const auto statuses = progress.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Repairing Qwen3 ASR model files..."), statuses.end());

    ScriptedRuntime fresh;
    fresh.failingLoads = 1;
    EXPECT_THROW(test::wait(Qwen3AsrTranscriber(fresh.runtime(scratch / "cache")).loadModels({})), Error);
    EXPECT_EQ(fresh.downloads, std::vector<bool>{false});
}

TEST_F(Qwen3BackendTest, OnThisPlatformTheStandardBackendSaysWhyItCannotRun)
{
    Qwen3AsrBackend backend;
    EXPECT_THROW(test::wait(backend.prepare("tiny.en", {})), Error);
    try {
        test::wait(backend.prepare(qwenModel, {}));
        FAIL() << "prepared a model this platform cannot run";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("Qwen3 ASR can't run on Linux"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace tandrel
