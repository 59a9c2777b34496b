// Countdown clips: importing the user's clip into the support folder and playing it through the
// private sound server of the test run.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "TandrelApp/AudioCapture/SoundController.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<float> tone(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = 0.2F * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
    }
    return samples;
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SoundControllerTest, AnImportedClipKeepsItsExtensionAndReplacesTheLastOneOfThatExtension)
{
    testing::TemporaryDirectory directory;
    const fs::path support = directory / "support";
    const fs::path jingle = directory / "Jingle.M4A";
    const fs::path other = directory / "Other.M4A";
    WavWriter::writeWAV(tone(800), jingle);
    WavWriter::writeWAV(tone(1600), other);

    const fs::path stored = SoundController::importCustomClip(jingle, support);
    EXPECT_EQ(stored, support / "audio" / "custom.M4A");
    EXPECT_EQ(contents(stored), contents(jingle));
    EXPECT_EQ(SoundController::importCustomClip(other, support), stored);
    EXPECT_EQ(contents(stored), contents(other));
    // Only the clip is left in the folder: every staged copy took its place.
    EXPECT_EQ(std::distance(fs::directory_iterator(support / "audio"), fs::directory_iterator()), 1);

    // A source that cannot be read is reported, and the stored clip stays.
    EXPECT_THROW(SoundController::importCustomClip(directory / "Missing.M4A", support), fs::filesystem_error);
    EXPECT_EQ(contents(stored), contents(other));
}

TEST(SoundControllerTest, ClipLabels)
{
    struct Case {
        const char* id;
        std::optional<std::string> customPath;
        const char* label;
    };
    for (const Case& c : {Case{"custom", "/home/u/.local/share/Velloro/audio/custom.mp3", "custom.mp3"},
                          Case{"custom", std::nullopt, "Custom…"}, Case{"ndtv", std::nullopt, "NDTV"},
                          Case{"bbc_world_news", std::nullopt, "BBC World News"},
                          Case{"something else", std::nullopt, "BBC World News"}}) {
        EXPECT_EQ(SoundController::labelForClip(c.id, c.customPath), c.label) << c.id;
    }
}

TEST(SoundControllerTest, TheImportedClipPlaysThroughTheSoundServerToItsEnd)
{
    testing::TemporaryDirectory directory;
    const fs::path jingle = directory / "Jingle.M4A";
    WavWriter::writeWAV(tone(4800), jingle);
    const fs::path stored = SoundController::importCustomClip(jingle, directory / "support");

    SoundController sounds(directory / "resources");
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    sounds.playLanternClockClip("custom", stored.string(), [&] {
        std::lock_guard lock(mutex);
        finished = true;
        finishedChanged.notify_all();
    });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(finishedChanged.wait_for(lock, 10s, [&] { return finished; }));
}

TEST(SoundControllerTest, AMissingOrUndecodableClipPlaysNothing)
{
    testing::TemporaryDirectory directory;
    std::ofstream(directory / "noise.mp3") << "not audio";
    SoundController sounds(directory / "resources");
    bool finished = false;
    for (const auto& [id, path] : {std::pair<std::string, std::optional<std::string>>{"ndtv", std::nullopt},
                                   {"custom", std::nullopt},
                                   {"custom", (directory / "gone.wav").string()},
                                   {"custom", (directory / "noise.mp3").string()}}) {
        sounds.playLanternClockClip(id, path, [&] { finished = true; });
    }
    sounds.stopLanternClockClip();
    EXPECT_FALSE(finished);
}

}  // namespace
}  // namespace tandrel
