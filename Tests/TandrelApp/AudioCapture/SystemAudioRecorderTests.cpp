#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>
#include <vector>

#include "Concurrency/Error.hpp"
#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "Support/ToneAnalysis.hpp"
#include "TandrelApp/AudioCapture/SystemAudioRecorder.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

std::vector<float> sine(double frequency, double rate, std::size_t frames, std::uint32_t channels) {
    std::vector<float> samples;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const auto value = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * frame / rate));
        samples.insert(samples.end(), channels, value);
    }
    return samples;
}

class SystemAudioRecorderTest : public ::testing::Test {
protected:
    // A recorder whose capture "starts" at once without a sound server, so that buffers can be
    // handed to it directly.
    std::unique_ptr<SystemAudioRecorder> committedAtOnce() {
        auto recorder = std::make_unique<SystemAudioRecorder>(artifacts_, 5s, [](std::function<void()> commit) { commit(); });
        recorder->start();
        return recorder;
    }

    testing::TemporaryDirectory root_;
    TemporaryArtifactManager artifacts_{root_.path(), TemporaryArtifactIdentity{"unbundled", "Velloro Tests"},
                                        "6F1C1E0A-8E0B-4C57-9C55-0B3B0C0D0E03", TemporaryArtifactManager::defaultExpirationInterval};
};

TEST_F(SystemAudioRecorderTest, WritesEveryFormatAt16kHzOrRefusesIt) {
    const auto recorder = committedAtOnce();
    std::vector<std::int16_t> delivered;
    std::int64_t indexInCallback = -1;
    recorder->setOnPCMSamples([&](std::span<const std::int16_t> samples) {
        delivered.insert(delivered.end(), samples.begin(), samples.end());
        indexInCallback = recorder->deliveredWavSampleIndex().value_or(-1);
    });
    // 48 kHz stereo floats: resampled, one sample in three, the tone kept.
    const std::vector<float> high = sine(1000, 48000, 48000, 2);
    recorder->handleSampleBuffer({AudioStreamFormat::float32(48000, 2), std::as_bytes(std::span<const float>(high))});
    EXPECT_NEAR(static_cast<double>(delivered.size()), 16000, 64);
    EXPECT_EQ(indexInCallback, static_cast<std::int64_t>(delivered.size()));
    EXPECT_EQ(testing::dominantFrequency(testing::floats(delivered), 16000), 1000);
    // 16 kHz stereo integers: mixed down by the truncated mean.
    const std::vector<std::int16_t> integers{100, 201, -100, -201, 7};
    const std::size_t before = delivered.size();
    recorder->handleSampleBuffer({AudioStreamFormat::int16(16000, 2), std::as_bytes(std::span<const std::int16_t>(integers))});
    EXPECT_EQ(std::vector<std::int16_t>(delivered.begin() + static_cast<std::ptrdiff_t>(before), delivered.end()),
              (std::vector<std::int16_t>{150, -150}));
    // 48 kHz integers are refused and counted; an empty buffer is counted as empty.
    recorder->handleSampleBuffer({AudioStreamFormat::int16(48000, 1), std::as_bytes(std::span<const std::int16_t>(integers))});
    recorder->handleSampleBuffer({AudioStreamFormat::float32(16000, 1), {}});
    const SystemAudioCaptureDiagnosticsSnapshot diagnostics = recorder->diagnosticsSnapshot();
    EXPECT_EQ(diagnostics.unsupportedFormatCount, 1);
    EXPECT_EQ(diagnostics.emptyBufferCount, 1);
    EXPECT_EQ(diagnostics.callbackCount, 4);

    // Paused: nothing is written or counted.
    recorder->pause();
    recorder->handleSampleBuffer({AudioStreamFormat::float32(48000, 2), std::as_bytes(std::span<const float>(high))});
    EXPECT_EQ(recorder->diagnosticsSnapshot().callbackCount, 4);
    recorder->resume();

    const std::optional<std::filesystem::path> file = recorder->stop();
    ASSERT_TRUE(file);
    const std::optional<testing::WavContents> wav = testing::readWav(*file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, 16000u);
    EXPECT_EQ(wav->samples.size(), delivered.size());
    EXPECT_EQ(recorder->stop(), std::nullopt);  // a second stop is harmless
}

TEST_F(SystemAudioRecorderTest, AStartPastTheTimeOutFailsButKeepsRecordingWhenItCommitted) {
    bool observed = false;
    SystemAudioRecorder late(
        artifacts_, 50ms, [](std::function<void()> commit) {
            std::this_thread::sleep_for(200ms);
            commit();
        },
        [&] { observed = true; });
    try {
        late.start();
        ADD_FAILURE() << "a late start passed";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "SystemAudio");
        EXPECT_EQ(error.code(), 3);
        EXPECT_EQ(error.description(), "Timed out while starting system audio capture");
    }
    EXPECT_TRUE(observed);
    EXPECT_TRUE(late.activeMeetingMediaFileURL());  // still recording, file and all
    EXPECT_EQ(late.stop(), std::nullopt);           // nothing written: the file goes

    SystemAudioRecorder failing(artifacts_, 5s, [](std::function<void()>) { throw Error("Test", 9, "no capture"); });
    EXPECT_THROW(failing.start(), Error);
    EXPECT_FALSE(failing.activeMeetingMediaFileURL());
    EXPECT_TRUE(std::filesystem::is_empty(root_.path()) ||
                std::none_of(std::filesystem::recursive_directory_iterator(root_.path()), {},
                             [](const auto& entry) { return entry.path().extension() == ".wav"; }));
}

TEST_F(SystemAudioRecorderTest, RecordsAToneFromTheDefaultOutput) {
    if (!testing::hasTestSoundServer()) {
        TANDREL_MISSING_SERVICE("no private sound server (run under scripts/with-test-services)");
    }
    // A null sink renders only while something plays into it; silence keeps it rendering.
    testing::BackgroundCommand silence("exec pacat --playback --device=velloro_test_output --latency-msec=20 --raw </dev/zero");
    std::system("parec --device=velloro_test_output.monitor --latency-msec=20 --raw 2>/dev/null | head -c 64 >/dev/null");
    SystemAudioRecorder recorder(artifacts_, 5s);
    recorder.start();
    testing::BackgroundCommand("sox -q -n -r 44100 -c 2 -t wav - synth 1 sine 1000 vol 0.5 | paplay").wait();
    const std::optional<std::filesystem::path> file = recorder.stop();
    silence.terminate();
    ASSERT_TRUE(file);
    const std::optional<testing::WavContents> wav = testing::readWav(*file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, 16000u);
    EXPECT_GT(wav->samples.size(), 16000u);
    double loudest = 0;
    std::size_t loudestStart = 0;
    for (std::size_t start = 0; start + 8000 <= wav->samples.size(); start += 1600) {
        const double level = testing::rms(std::span<const float>(wav->samples.data() + start, 8000));
        if (level > loudest) {
            loudest = level;
            loudestStart = start;
        }
    }
    EXPECT_GT(loudest, 0.2);
    EXPECT_EQ(testing::dominantFrequency(std::span<const float>(wav->samples.data() + loudestStart, 8000), 16000), 1000);
}

}  // namespace
}  // namespace tandrel
