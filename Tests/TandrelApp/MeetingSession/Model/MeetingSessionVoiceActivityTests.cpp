// The meeting session's chunkers on the real Silero model, over speech made with espeak-ng.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ModelTestSupport/SpeechAudio.hpp"
#include "TandrelApp/MeetingSession/CoordinatorChunkTranscriber.hpp"
#include "TandrelApp/MeetingSession/Support/MeetingSessionFixture.hpp"
#include "TandrelApp/VoiceActivity/VadManager.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using testing::MeetingSessionTest;

// Whether a cut at `seconds` is one the chunker may make, judged from the model's own reading of
// the whole recording: in a pause (one of the two frames before the cut below the threshold; the
// streamed and the whole-file readings differ by a few hundredths), or by the grace after two
// seconds of uninterrupted speech.
bool allowedCut(const std::vector<float>& probabilities, double seconds) {
    const auto frame = static_cast<std::size_t>(seconds * 16000) / 512;
    if (frame < 2 || frame > probabilities.size()) {
        return true;
    }
    if (probabilities[frame - 1] < 0.55f || probabilities[frame - 2] < 0.55f) {
        return true;
    }
    const std::size_t graceFrames = 62;
    return frame >= graceFrames &&
           std::all_of(probabilities.begin() + static_cast<std::ptrdiff_t>(frame - graceFrames),
                       probabilities.begin() + static_cast<std::ptrdiff_t>(frame), [](float p) { return p >= 0.45f; });
}

TEST_F(MeetingSessionTest, SileroCutsChunksWhereTheVoicePausesAndThePublishedChunksFollowEachOther) {
    testing::TemporaryDirectory work;
    const std::vector<float> spoken = test::samplesOfLength(
        test::spokenSamples("We planned the release for the end of the month and the tests are green.", work.path()), 4.0);
    const float peak = std::max(1e-6f, *std::max_element(spoken.begin(), spoken.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    std::vector<std::int16_t> audio;
    for (int period = 0; period < 4; ++period) {
        for (const float value : spoken) {
            // Below the fake transcriber's marker level, so each chunk is one segment over it.
            audio.push_back(static_cast<std::int16_t>(value / std::fabs(peak) * 0.4f * 32767));
        }
        testing::append(audio, testing::silence(4));
    }
    const auto manager = VadManager::load({VELLORO_ONNXRUNTIME_LIBRARY, {VELLORO_SILERO_VAD_DIR}});
    std::vector<float> floats(audio.size());
    std::transform(audio.begin(), audio.end(), floats.begin(), [](std::int16_t value) { return value / 32767.0f; });
    const std::vector<float> probabilities = manager->speechProbabilities(floats);
    transcriber_->speechModel = CoordinatorChunkTranscriber::speechModel(manager);
    makeSession(false);
    start();
    ASSERT_TRUE(session_->hasVoiceActivityControllers());
    feed(audio, audio);
    session_->pause();

    for (const LiveTranscriptSource source : {LiveTranscriptSource::microphone, LiveTranscriptSource::system}) {
        const auto chunks = published_.waitUntil(source, [](const std::vector<LiveTranscriptChunk>& published) {
            return !published.empty() && std::fabs(published.back().segments.back().end - 32.0) < 0.05;
        });
        ASSERT_GE(chunks.size(), 4u);
        double end = 0;
        for (const LiveTranscriptChunk& chunk : chunks) {
            ASSERT_EQ(chunk.segments.size(), 1u);
            EXPECT_NEAR(chunk.segments.front().start, end, 1e-9);
            end = chunk.segments.back().end;
            EXPECT_TRUE(allowedCut(probabilities, end)) << "cut at " << end;
        }
        EXPECT_NEAR(end, 32.0, 0.05);  // the pause closed the last chunk
    }
}

TEST(CoordinatorChunkTranscriber, ChunksAreTranscribedInTheSettingsLanguageOrEnglish) {
    struct Case {
        std::string setting;
        CohereTranscribeLanguage language;
    };
    for (const Case& item : std::vector<Case>{{" DE\n", CohereTranscribeLanguage::german},
                                              {"ja", CohereTranscribeLanguage::japanese},
                                              {"", CohereTranscribeLanguage::english},
                                              {"klingon", CohereTranscribeLanguage::english}}) {
        EXPECT_EQ(CoordinatorChunkTranscriber::chunkLanguage(item.setting), item.language) << item.setting;
    }
    EXPECT_FALSE(CoordinatorChunkTranscriber::speechModel(nullptr));
}

}  // namespace
}  // namespace tandrel
