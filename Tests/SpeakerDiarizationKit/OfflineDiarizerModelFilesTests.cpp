#include <gtest/gtest.h>

#include <fstream>

#include "SpeakerDiarizationKit/OfflineDiarizer.hpp"
#include "SpeakerDiarizationKit/SpeakerDiarizationError.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

SpeakerDiarizationError thrownBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const SpeakerDiarizationError& error) {
        return error;
    }
    ADD_FAILURE() << "no SpeakerDiarizationError";
    return SpeakerDiarizationError(SpeakerDiarizationError::Code::notInitialized, "");
}

TEST(OfflineDiarizerModelFiles, MissingModelsAreNamedWithTheFolderTheyBelongIn) {
    TemporaryDirectory folder;
    // The runtime is never reached: the files are checked first.
    const fs::path noRuntime = folder / "libonnxruntime.so.1";
    struct Case {
        std::vector<const char*> present;
        std::string missing;
    };
    for (const Case& test : std::vector<Case>{{{}, "segmentation.onnx and embedding.onnx"},
                                              {{"segmentation.onnx"}, "embedding.onnx"},
                                              {{"embedding.onnx"}, "segmentation.onnx"}}) {
        SCOPED_TRACE(test.missing);
        const fs::path models = folder / ("models-" + std::to_string(test.present.size()) + test.missing.substr(0, 3));
        fs::create_directories(models);
        for (const char* name : test.present) {
            std::ofstream(models / name) << "model";
        }
        const auto error = thrownBy([&] { OfflineDiarizerModels::load(models, noRuntime); });
        EXPECT_EQ(error.errorCode(), SpeakerDiarizationError::Code::modelsMissing);
        EXPECT_EQ(error.description(),
                  "The speaker-diarization models are not installed: " + test.missing + " missing in " +
                      models.string() +
                      ". Put the segmentation model (segmentation.onnx) and the speaker-embedding model "
                      "(embedding.onnx) in that folder.");
    }
}

TEST(OfflineDiarizerModelFiles, RemovingTheFolderTakesEverythingAndAMissingFolderIsNoFailure) {
    TemporaryDirectory folder;
    const fs::path models = folder / "speaker-diarization";
    fs::create_directories(models / "partial");
    std::ofstream(models / "segmentation.onnx") << "truncated";
    OfflineDiarizerModels::removeFolder(models);
    EXPECT_FALSE(fs::exists(models));
    EXPECT_NO_THROW(OfflineDiarizerModels::removeFolder(models));
    EXPECT_EQ(OfflineDiarizerModels::defaultFolder().filename(), "speaker-diarization");
}

TEST(OfflineDiarizer, RefusesToProcessBeforeItHasModels) {
    const OfflineDiarizer diarizer;
    EXPECT_FALSE(diarizer.isInitialized());
    EXPECT_EQ(thrownBy([&] { diarizer.process(std::vector<float>(16000, 0.1F)); }).errorCode(),
              SpeakerDiarizationError::Code::notInitialized);
}

TEST(OfflineDiarizer, ReadsOnlySixteenKilohertzRecordings) {
    TemporaryDirectory folder;
    const auto wav = [&](int rate) {
        const fs::path file = folder / ("tone-" + std::to_string(rate) + ".wav");
        std::ofstream out(file, std::ios::binary);
        const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out << "RIFF";
        u32(36 + 4);
        out << "WAVEfmt ";
        u32(16);
        u16(1);
        u16(1);
        u32(static_cast<std::uint32_t>(rate));
        u32(static_cast<std::uint32_t>(rate * 2));
        u16(2);
        u16(16);
        out << "data";
        u32(4);
        u16(1000);
        u16(0xfc18);  // -1000
        return file;
    };
    const std::vector<float> samples = readDiarizationSamples(wav(16000));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_GT(samples[0], 0);
    EXPECT_LT(samples[1], 0);
    const fs::path other = wav(44100);
    const auto error = thrownBy([&] { readDiarizationSamples(other); });
    EXPECT_EQ(error.errorCode(), SpeakerDiarizationError::Code::unsupportedAudio);
    EXPECT_EQ(error.description(), "The recording " + other.string() +
                                       " has 44100 samples per second; the speaker diarizer reads 16000 (convert it "
                                       "with `sox <in> -r 16000 -c 1 <out>.wav`).");
}

}  // namespace
}  // namespace tandrel
