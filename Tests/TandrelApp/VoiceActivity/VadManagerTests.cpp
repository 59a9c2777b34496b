// The voice-activity model as every caller uses it: the pinned Silero file found and verified,
// speech told from silence over whole recordings, WAV files and streams cut into blocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "ModelTestSupport/SpeechAudio.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelApp/VoiceActivity/VadManager.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

VadManager::ModelFiles shippedFiles() { return {VELLORO_ONNXRUNTIME_LIBRARY, {VELLORO_SILERO_VAD_DIR}}; }

std::ptrdiff_t framesAbove(const std::vector<float>& probabilities)
{
    return std::ranges::count_if(probabilities, [](float p) { return p > 0.5f; });
}

// A 16-bit mono WAV at any rate (WavWriter writes 16 kHz only).
void writeWAV(const fs::path& file, const std::vector<float>& samples, std::uint32_t rate)
{
    std::ofstream out(file, std::ios::binary);
    const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    for (float sample : samples) {
        put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767)));
    }
}

class VadManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        assets = new testing::TemporaryDirectory();
        speech = new std::vector<float>(test::samplesOfLength(
            test::spokenSamples("The quarterly planning meeting starts now, please share your screens.", assets->path()), 3.0));
        manager = VadManager::load(shippedFiles());
    }
    static void TearDownTestSuite()
    {
        manager.reset();
        delete speech;
        delete assets;
    }

    static testing::TemporaryDirectory* assets;
    static std::vector<float>* speech;
    static std::shared_ptr<VadManager> manager;
};

testing::TemporaryDirectory* VadManagerTest::assets = nullptr;
std::vector<float>* VadManagerTest::speech = nullptr;
std::shared_ptr<VadManager> VadManagerTest::manager;

TEST_F(VadManagerTest, HearsSpeechAndNoSpeechInSilenceInRecordingsAndFilesOfAnyRate)
{
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->modelURL(), fs::path(VELLORO_SILERO_VAD_DIR) / "silero_vad_v5.onnx");
    const auto spoken = manager->speechProbabilities(*speech);
    EXPECT_EQ(spoken.size(), (speech->size() + 511) / 512) << "a last partial frame counts too";
    EXPECT_GT(framesAbove(spoken) * 2, static_cast<std::ptrdiff_t>(spoken.size()));
    EXPECT_EQ(framesAbove(manager->speechProbabilities(std::vector<float>(3 * 16000, 0.0f))), 0);
    EXPECT_TRUE(manager->speechProbabilities({}).empty());

    WavWriter::writeWAV(*speech, *assets / "speech.wav");
    WavWriter::writeWAV(std::vector<float>(2 * 16000, 0.0f), *assets / "silence.wav");
    // Three times the samples at 48 kHz: converted to 16 kHz before the model sees them.
    std::vector<float> upsampled;
    for (float sample : *speech) {
        upsampled.insert(upsampled.end(), 3, sample);
    }
    writeWAV(*assets / "speech-48k.wav", upsampled, 48000);
    const auto fromFile = manager->processFile(*assets / "speech.wav");
    EXPECT_GT(framesAbove(fromFile) * 2, static_cast<std::ptrdiff_t>(fromFile.size()));
    EXPECT_EQ(framesAbove(manager->processFile(*assets / "silence.wav")), 0);
    const auto converted = manager->processFile(*assets / "speech-48k.wav");
    EXPECT_NEAR(static_cast<double>(converted.size()), static_cast<double>(fromFile.size()), 2.0);
    EXPECT_GT(framesAbove(converted) * 2, static_cast<std::ptrdiff_t>(converted.size()));
}

TEST_F(VadManagerTest, AStreamInUnevenBlocksGivesTheSameFramesAsTheWholeRecording)
{
    ASSERT_TRUE(manager);
    VadManager::StreamState whole;
    const auto expected = manager->process(*speech, whole);
    VadManager::StreamState stream;
    std::vector<float> streamed;
    // Blocks shorter than a frame, of exactly one, and spanning several, in turn.
    const std::size_t blocks[] = {100, 412, 1, 1500, 511, 2048, 7, 512};
    for (std::size_t offset = 0, turn = 0; offset < speech->size(); ++turn) {
        const std::size_t length = std::min(blocks[turn % std::size(blocks)], speech->size() - offset);
        const auto part = manager->process(std::span<const float>(*speech).subspan(offset, length), stream);
        streamed.insert(streamed.end(), part.begin(), part.end());
        offset += length;
    }
    ASSERT_EQ(streamed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(streamed[i], expected[i]) << "frame " << i;
    }
    EXPECT_EQ(stream.pending.size(), speech->size() % 512);
    EXPECT_EQ(stream.recurrent, whole.recurrent);
}

TEST_F(VadManagerTest, RefusesAMissingOrAlteredModelAndAnUnreadableFileWithReasons)
{
    testing::TemporaryDirectory folder;
    const fs::path empty = folder / "empty";
    const fs::path altered = folder / "altered";
    fs::create_directories(empty);
    fs::create_directories(altered);
    fs::copy_file(fs::path(VELLORO_SILERO_VAD_DIR) / VadManager::modelFileName, altered / VadManager::modelFileName);
    {
        std::fstream file(altered / VadManager::modelFileName, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        file.write("altered!", 8);
    }
    struct Case {
        std::vector<fs::path> folders;
        VadModelError::Code code;
        std::vector<std::string> mentions;
    };
    const Case cases[] = {
        {{empty, folder / "absent"}, VadModelError::Code::modelNotFound, {empty.string(), (folder / "absent").string()}},
        {{empty, altered}, VadModelError::Code::modelDamaged, {(altered / VadManager::modelFileName).string(), VadManager::modelSHA256}},
    };
    for (const Case& c : cases) {
        try {
            VadManager::load({VELLORO_ONNXRUNTIME_LIBRARY, c.folders});
            ADD_FAILURE() << "loaded from " << c.folders.back();
        } catch (const VadModelError& error) {
            EXPECT_EQ(error.errorCode(), c.code);
            for (const auto& mention : c.mentions) {
                EXPECT_THAT(error.description(), HasSubstr(mention));
            }
            EXPECT_THAT(error.description(), HasSubstr("Reinstall Velloro"));
        }
    }

    ASSERT_TRUE(manager);
    std::ofstream(folder / "notes.wav") << "not audio";
    try {
        manager->processFile(folder / "notes.wav");
        ADD_FAILURE() << "a text file was read as audio";
    } catch (const VadModelError& error) {
        EXPECT_EQ(error.errorCode(), VadModelError::Code::unreadableAudio);
        EXPECT_THAT(error.description(), HasSubstr((folder / "notes.wav").string()));
    }
}

TEST_F(VadManagerTest, TheInstalledFilesOfADevelopmentBuildIncludeTheImportedCopies)
{
    const auto files = VadManager::ModelFiles::installed();
    EXPECT_NE(std::ranges::find(files.modelFolders, fs::path(VELLORO_SILERO_VAD_DIR)), files.modelFolders.end());
    EXPECT_TRUE(fs::is_regular_file(files.onnxRuntimeLibrary)) << files.onnxRuntimeLibrary;
    EXPECT_TRUE(VadManager::load(files));
}

}  // namespace
}  // namespace tandrel
