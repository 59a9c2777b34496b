#include <gtest/gtest.h>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyDiarizationModels.hpp"
#include "SpeakerDiarizationKit/LiveSpeakerDiarizer.hpp"
#include "TandrelCore/Audio/WavReader.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

std::vector<float> tenSecondsOf(const std::string& voice, const fs::path& folder) {
    const fs::path wav = folder / (voice + ".wav");
    test::spokenConversation({{voice, "The quarterly numbers look good and we should ship the release next week."}}, wav, folder);
    return test::samplesOfLength(WavReader::readFloatMonoWAV(wav).samples, LiveSpeakerDiarizer::windowSeconds);
}

Task<std::shared_ptr<LegacyDiarizer>> loadedDiarizer(fs::path models) {
    auto diarizer = std::make_shared<LegacyDiarizer>();
    diarizer->initialize(OfflineDiarizerModels::load(models, VELLORO_ONNXRUNTIME_LIBRARY));
    co_return diarizer;
}

TEST(LiveSpeakerDiarizer, NumbersEachVoiceOnceAcrossWindowsOnTheSystemTimeLine) {
    testing::TemporaryDirectory folder;
    test::writeTinyDiarizationModels(folder.path());
    const auto low = tenSecondsOf("en", folder.path());
    const auto high = tenSecondsOf("en+f3", folder.path());

    // Samples before the model is ready are counted, not kept.
    auto live = LiveSpeakerDiarizer::make(16000);
    live->ingest(low, 16000);
    testing::blockingWait(live->start([&] { return loadedDiarizer(folder.path()); }), BackgroundPool::shared());
    const std::int64_t window = 160000;
    std::int64_t at = 16000 + window;
    for (const auto* voice : {&low, &high, &low}) {
        for (std::size_t offset = 0; offset < voice->size(); offset += 320) {
            live->ingest(std::span(*voice).subspan(offset, std::min<std::size_t>(320, voice->size() - offset)),
                         at + static_cast<std::int64_t>(offset));
        }
        at += window;
    }
    live->finish();
    live->drain();
    LiveSpeakerLabeler labeler;
    {
        std::lock_guard guard(live->labelerLock);
        labeler = live->labeler;
    }
    EXPECT_EQ(labeler.label(0, 11).displayText("Others"), "Others");
    EXPECT_EQ(labeler.label(12, 20).displayText("Others"), "Speaker 1");
    EXPECT_EQ(labeler.label(22, 30).displayText("Others"), "Speaker 2");
    EXPECT_EQ(labeler.label(32, 40).displayText("Others"), "Speaker 1");
}

TEST(LiveSpeakerDiarizer, WithoutAModelItKeepsNothing) {
    auto live = LiveSpeakerDiarizer::make();
    testing::blockingWait(live->start(nullptr), BackgroundPool::shared());
    live->ingest(std::vector<float>(200000, 0.1F), 0);
    live->finish();
    live->drain();
    std::lock_guard guard(live->labelerLock);
    EXPECT_TRUE(live->labeler.turns.empty());
}

}  // namespace
}  // namespace tandrel
