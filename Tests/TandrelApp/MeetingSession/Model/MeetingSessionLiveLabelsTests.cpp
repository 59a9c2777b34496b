// Live speaker labels of a recording session, diarized on generated models over espeak-ng voices.
#include <gtest/gtest.h>

#include <algorithm>

#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyDiarizationModels.hpp"
#include "TandrelApp/MeetingSession/Support/MeetingSessionFixture.hpp"
#include "TandrelCore/Audio/WavReader.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using testing::MeetingSessionTest;

std::vector<std::int16_t> voiceFor(const std::string& voice, double seconds, const std::filesystem::path& folder) {
    const auto wav = folder / (voice + ".wav");
    test::spokenConversation({{voice, "The installer still fails on older laptops, so let us test it first."}}, wav, folder);
    std::vector<std::int16_t> samples;
    for (const float sample : test::samplesOfLength(WavReader::readFloatMonoWAV(wav).samples, seconds)) {
        samples.push_back(static_cast<std::int16_t>(std::clamp(sample, -1.0F, 1.0F) * 32767));
    }
    return samples;
}

Task<std::shared_ptr<LegacyDiarizer>> tinyDiarizer(std::filesystem::path models) {
    auto diarizer = std::make_shared<LegacyDiarizer>();
    diarizer->initialize(OfflineDiarizerModels::load(models, VELLORO_ONNXRUNTIME_LIBRARY));
    co_return diarizer;
}

TEST_F(MeetingSessionTest, SystemChunksAreLabelledWithTheVoicesTheLiveDiarizerTellsApart) {
    testing::TemporaryDirectory work;
    test::writeTinyDiarizationModels(work.path());
    const auto low = voiceFor("en", 10, work.path());
    const auto high = voiceFor("en+f3", 10, work.path());

    baseConfig_.liveSpeakerLabels = true;
    makeSession(false, MeetingRecordingSavePolicy::never);
    session_->liveSpeakerDiarizerLoader = [&] { return tinyDiarizer(work.path()); };
    start();
    feed(testing::silence(20), low);
    feed({}, high);
    const auto live = session_->liveSpeakerDiarizer();
    ASSERT_NE(live, nullptr);
    live->drain();
    EXPECT_EQ(session_->provisionalSystemLabel({{1, 3, "a"}, {4, 9, "b"}}), "Speaker 1");
    EXPECT_EQ(session_->provisionalSystemLabel({{11, 19, "c"}}), "Speaker 2");
}

}  // namespace
}  // namespace tandrel
