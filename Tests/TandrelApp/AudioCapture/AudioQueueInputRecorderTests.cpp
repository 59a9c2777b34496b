#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelApp/AudioCapture/AudioQueueInputRecorder.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), {});
}

std::uint32_t littleEndian32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// The server index of the test microphone's source, read with pactl.
std::optional<std::uint32_t> testMicrophoneIndex() {
    FILE* pipe = ::popen("pactl list short sources", "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    char line[512];
    std::optional<std::uint32_t> index;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        if (text.find(std::string("\t") + testing::testMicrophoneSource + "\t") != std::string::npos) {
            index = static_cast<std::uint32_t>(std::stoul(text));
        }
    }
    ::pclose(pipe);
    return index;
}

// What a recorder handed to its owner.
struct Observed {
    std::mutex lock;
    std::vector<std::string> events;
    std::size_t sampleCount = 0;
    float loudestDB = -160.0f;

    void attach(AudioQueueInputRecorder& recorder) {
        recorder.onLatencyEvent = [this](std::string_view event, Date) {
            std::lock_guard guard(lock);
            events.emplace_back(event);
        };
        recorder.onAudioBuffer = [this](const std::vector<float>& samples) {
            std::lock_guard guard(lock);
            sampleCount += samples.size();
            loudestDB = std::max(loudestDB, AudioQueueInputRecorder::powerDB(samples));
        };
    }
    std::size_t samples() {
        std::lock_guard guard(lock);
        return sampleCount;
    }
    // Whether more than `count` samples arrived within a few seconds.
    bool waitForMoreThan(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (samples() <= count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return samples() > count;
    }
    std::vector<std::string> takeEvents() {
        std::lock_guard guard(lock);
        return std::exchange(events, {});
    }
};

class AudioQueueInputRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasTestSoundServer()) {
            TANDREL_MISSING_SERVICE("no private sound server (run under scripts/with-test-services)");
        }
        observed_.attach(recorder_);
    }

    testing::TemporaryDirectory root_;
    TemporaryArtifactManager artifacts_{root_.path(), TemporaryArtifactIdentity{"unbundled", "Velloro Tests"},
                                        "6F1C1E0A-8E0B-4C57-9C55-0B3B0C0D0E01", TemporaryArtifactManager::defaultExpirationInterval};
    Observed observed_;  // outlives the recorder, whose destruction still reports events
    AudioQueueInputRecorder recorder_{artifacts_, TemporaryArtifactCategory::appScopedMicrophone};
};

TEST_F(AudioQueueInputRecorderTest, RecordsSpeechIntoAWavOfTwoBytesPerSampleAndReusesTheStreamNextTime)
{
    EXPECT_FALSE(recorder_.activeMeetingMediaFileURL());
    recorder_.start();
    EXPECT_EQ(observed_.takeEvents(),
              (std::vector<std::string>{"audio_queue_prepare_begin", "audio_queue_new_input_begin", "audio_queue_new_input_end",
                                        "audio_queue_preferred_input_default_route", "audio_queue_allocate_buffers_begin",
                                        "audio_queue_allocate_buffers_end", "audio_queue_prepare_end",
                                        "audio_queue_start_begin", "audio_queue_start_end"}));
    const std::optional<std::filesystem::path> active = recorder_.activeMeetingMediaFileURL();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->extension(), ".wav");
    recorder_.start();  // already running: nothing happens
    EXPECT_TRUE(observed_.takeEvents().empty());
    testing::BackgroundCommand(testing::speechCommand("hello from velloro")).wait();

    const std::optional<std::filesystem::path> file = recorder_.stop();
    EXPECT_EQ(observed_.takeEvents(),
              (std::vector<std::string>{"audio_queue_stop_begin", "audio_queue_stop_end", "audio_queue_processing_drain_begin",
                                        "audio_queue_processing_drain_end", "audio_queue_finalize_begin",
                                        "audio_queue_finalize_end"}));
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, *active);
    EXPECT_FALSE(recorder_.activeMeetingMediaFileURL());
    const std::vector<std::uint8_t> bytes = fileBytes(*file);
    const std::size_t samples = observed_.sampleCount;
    EXPECT_GT(samples, 8000u);
    EXPECT_EQ(bytes.size(), 44 + 2 * samples);
    EXPECT_EQ(littleEndian32(bytes, 40), 2 * samples);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // Speech is far above the silence floor of the null source (-160 dBFS).
    EXPECT_GT(observed_.loudestDB, -35.0f);
    EXPECT_FALSE(recorder_.stop());  // not running: nothing

    recorder_.start();
    const std::vector<std::string> second = observed_.takeEvents();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front(), "audio_queue_prepare_reused");
    EXPECT_EQ(std::count(second.begin(), second.end(), "audio_queue_prepare_begin"), 0);
    EXPECT_NE(recorder_.activeMeetingMediaFileURL(), file);
    recorder_.cancel();
}

TEST_F(AudioQueueInputRecorderTest, ARecordingOnTheDefaultSourceFollowsANewDefaultIntoTheSameFile)
{
    testing::VirtualMicrophone headset("velloro_test_headset");
    ASSERT_TRUE(headset.loaded());
    recorder_.start();
    ASSERT_TRUE(observed_.waitForMoreThan(0));
    const std::optional<std::filesystem::path> active = recorder_.activeMeetingMediaFileURL();
    ASSERT_TRUE(testing::pactl("set-default-source " + headset.sourceName));
    testing::BackgroundCommand(testing::speechCommand("the headset is plugged in", headset.sinkName)).wait();
    // The new source goes on delivering: a second of its silence is a second of samples, give or
    // take the server's buffering.
    const std::size_t afterSpeech = observed_.samples();
    const auto silenceStarted = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    const std::size_t silence = observed_.samples() - afterSpeech;
    const double silenceSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - silenceStarted).count();
    const std::optional<std::filesystem::path> file = recorder_.stop();

    ASSERT_TRUE(file);
    EXPECT_EQ(file, active);
    // The speech was played only into the new default: it reached the file.
    EXPECT_GT(observed_.loudestDB, -35.0f);
    EXPECT_EQ(std::filesystem::file_size(*file), 44 + 2 * observed_.samples());
    EXPECT_GT(static_cast<double>(silence), (silenceSeconds - 0.3) * AudioQueueInputRecorder::sampleRate);
}

TEST_F(AudioQueueInputRecorderTest, APreferredDeviceIsRecordedByIndexAndAChangeRebuildsTheStream)
{
    const std::optional<std::uint32_t> index = testMicrophoneIndex();
    ASSERT_TRUE(index);
    recorder_.prepare();
    observed_.takeEvents();
    recorder_.preferredInputDeviceID = *index;
    recorder_.start();
    const std::vector<std::string> events = observed_.takeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), "audio_queue_prepare_begin"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "audio_queue_set_current_device_end"), 1);
    EXPECT_TRUE(observed_.waitForMoreThan(0));
    EXPECT_TRUE(recorder_.stop());

    recorder_.preferredInputDeviceID = 999999;
    try {
        recorder_.prepare();
        ADD_FAILURE() << "an unknown device was prepared";
    } catch (const AudioQueueInputRecorderError& error) {
        EXPECT_EQ(error.errorCode(), AudioQueueInputRecorderError::Code::deviceNotFound);
        EXPECT_EQ(error.description(), "Could not resolve device UID for 999999");
    }
    // Left idle: the next attempt prepares anew.
    recorder_.preferredInputDeviceID.reset();
    observed_.takeEvents();
    recorder_.prepare();
    EXPECT_EQ(observed_.takeEvents().front(), "audio_queue_prepare_begin");
}

TEST_F(AudioQueueInputRecorderTest, PausedBuffersAreDroppedAndCancelDeletesThePartialFile)
{
    recorder_.start();
    ASSERT_TRUE(observed_.waitForMoreThan(0));
    recorder_.pause();
    EXPECT_EQ(recorder_.currentPower(), -160.0f);
    std::this_thread::sleep_for(50ms);  // a buffer already in processing may still land
    const std::size_t atPause = observed_.samples();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(observed_.samples(), atPause);
    recorder_.resume();
    EXPECT_TRUE(observed_.waitForMoreThan(atPause));
    const std::optional<std::filesystem::path> file = recorder_.activeMeetingMediaFileURL();
    ASSERT_TRUE(file);
    recorder_.cancel();
    EXPECT_FALSE(std::filesystem::exists(*file));
    EXPECT_FALSE(recorder_.activeMeetingMediaFileURL());
    observed_.takeEvents();
    recorder_.start();
    EXPECT_EQ(observed_.takeEvents().front(), "audio_queue_prepare_begin");
    recorder_.cancel();
}

TEST_F(AudioQueueInputRecorderTest, WithoutASoundServerPreparationSaysNoneIsRunning)
{
    const std::string server = std::getenv("PULSE_SERVER");
    ::setenv("PULSE_SERVER", "unix:/nonexistent/velloro-no-server", 1);
    try {
        recorder_.start();
        ADD_FAILURE() << "started without a sound server";
    } catch (const AudioQueueInputRecorderError& error) {
        EXPECT_EQ(error.errorCode(), AudioQueueInputRecorderError::Code::newInputFailed);
        EXPECT_EQ(error.description().rfind("No sound server is running", 0), 0u) << error.description();
    }
    ::setenv("PULSE_SERVER", server.c_str(), 1);
    EXPECT_FALSE(recorder_.activeMeetingMediaFileURL());
}

TEST(AudioQueueInputRecorderLevelTest, LevelIsTheClampedRMSInDecibels)
{
    const struct {
        std::vector<float> samples;
        float level;
    } cases[] = {
        {{0, 0, 0, 0}, -160.0f},
        {{1, -1, 1, -1}, 0.0f},
        {{2, -2}, 0.0f},
        {{0.1f, -0.1f}, -20.0f},
        {{}, -160.0f},
    };
    for (const auto& testCase : cases) {
        EXPECT_NEAR(AudioQueueInputRecorder::powerDB(testCase.samples), testCase.level, 1e-4);
    }
}

}  // namespace
}  // namespace tandrel
