#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelApp/AudioCapture/AudioQueueInputRecorderError.hpp"
#include "TandrelApp/AudioCapture/StreamingMicRecorder.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

class StreamingMicRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasTestSoundServer()) {
            TANDREL_MISSING_SERVICE("no private sound server (run under scripts/with-test-services)");
        }
        recorder_.onLatencyEvent = [this](std::string_view event, Date) {
            std::lock_guard guard(lock_);
            events_.emplace_back(event);
        };
    }

    testing::TemporaryDirectory root_;
    TemporaryArtifactManager artifacts_{root_.path(), TemporaryArtifactIdentity{"unbundled", "Velloro Tests"},
                                        "6F1C1E0A-8E0B-4C57-9C55-0B3B0C0D0E61", TemporaryArtifactManager::defaultExpirationInterval};
    StreamingMicRecorder recorder_{artifacts_, TemporaryArtifactCategory::appScopedMicrophone};
    std::mutex lock_;
    std::vector<std::string> events_;
};

// The test microphone runs at 44.1 kHz: a tone keeps its pitch only if the recorder's own
// conversion to 16 kHz is right.
TEST_F(StreamingMicRecorderTest, ConvertsTheSourcesOwnRateToSixteenKilohertzKeepingThePitch)
{
    recorder_.start();
    testing::BackgroundCommand tone(testing::toneCommand(1.5, 440, 0.5));
    EXPECT_EQ(tone.wait(), 0);
    std::this_thread::sleep_for(200ms);
    const std::optional<std::filesystem::path> file = recorder_.stop();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path().filename(), "app-scoped-microphone");
    const WavReader::WavData wav = WavReader::readFloatMonoWAV(*file);
    EXPECT_EQ(wav.sampleRate, 16000);
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t index = 0; index < wav.samples.size(); ++index) {
        if (std::fabs(wav.samples[index]) > 0.1f) {
            first = first == 0 ? index : first;
            last = index;
        }
    }
    ASSERT_GT(last, first + 16000) << "no second of tone was recorded";
    int crossings = 0;
    for (std::size_t index = first + 1; index <= last; ++index) {
        crossings += (wav.samples[index - 1] < 0) != (wav.samples[index] < 0) ? 1 : 0;
    }
    const double frequency = crossings / 2.0 / (static_cast<double>(last - first) / 16000.0);
    EXPECT_NEAR(frequency, 440.0, 15.0);
    // A start prepares the stream first when nobody did.
    std::lock_guard guard(lock_);
    EXPECT_EQ(events_, (std::vector<std::string>{"app_scoped_prepare_begin", "app_scoped_preferred_input_applied",
                                                 "app_scoped_prepare_end", "app_scoped_engine_start_begin",
                                                 "app_scoped_engine_start_end", "app_scoped_stop_begin",
                                                 "app_scoped_stop_end"}));
}

TEST_F(StreamingMicRecorderTest, ReusesAPreparedStreamForTheSameDevice)
{
    recorder_.prepare();
    recorder_.prepare();
    recorder_.start();
    recorder_.stop();
    recorder_.start();
    recorder_.cancel();
    std::lock_guard guard(lock_);
    EXPECT_EQ(events_, (std::vector<std::string>{"app_scoped_prepare_begin", "app_scoped_preferred_input_applied",
                                                 "app_scoped_prepare_end", "app_scoped_prepare_reused",
                                                 "app_scoped_prepare_reused", "app_scoped_engine_start_begin",
                                                 "app_scoped_engine_start_end", "app_scoped_stop_begin",
                                                 "app_scoped_stop_end", "app_scoped_prepare_reused",
                                                 "app_scoped_engine_start_begin", "app_scoped_engine_start_end",
                                                 "app_scoped_cancelled"}));
}

// Every block reaches the owner twice, as the file's 16-bit samples and then as floats; a cancel
// lets go of both callbacks and of the failure callback.
TEST_F(StreamingMicRecorderTest, HandsEachBlockAsFileSamplesThenAsFloatsUntilCancelled)
{
    std::vector<char> order;
    std::vector<std::int16_t> pcm;
    std::vector<float> floats;
    recorder_.onPCMSamples = [&](const std::vector<std::int16_t>& samples) {
        std::lock_guard guard(lock_);
        order.push_back('p');
        pcm.insert(pcm.end(), samples.begin(), samples.end());
    };
    recorder_.onAudioBuffer = [&](const std::vector<float>& samples) {
        std::lock_guard guard(lock_);
        order.push_back('f');
        floats.insert(floats.end(), samples.begin(), samples.end());
    };
    recorder_.onRecordingFailed = [](const Error&) {};
    recorder_.start();
    testing::BackgroundCommand tone(testing::toneCommand(0.4, 440, 0.5));
    EXPECT_EQ(tone.wait(), 0);
    std::this_thread::sleep_for(200ms);
    recorder_.stop();
    {
        std::lock_guard guard(lock_);
        ASSERT_FALSE(floats.empty());
        ASSERT_EQ(pcm.size(), floats.size());
        for (std::size_t index = 0; index < floats.size(); ++index) {
            ASSERT_EQ(pcm[index], WavWriter::pcmValue(floats[index])) << index;
        }
        for (std::size_t index = 0; index < order.size(); index += 2) {
            ASSERT_EQ(order[index], 'p');
            ASSERT_EQ(order[index + 1], 'f');
        }
    }
    recorder_.cancel();
    EXPECT_FALSE(recorder_.onPCMSamples);
    EXPECT_FALSE(recorder_.onAudioBuffer);
    EXPECT_FALSE(recorder_.onRecordingFailed);
}

TEST_F(StreamingMicRecorderTest, AMicrophoneThatDoesNotExistHasNoAudioInput)
{
    recorder_.preferredInputDeviceID = 987654;
    try {
        recorder_.prepare();
        ADD_FAILURE() << "prepared a microphone that does not exist";
    } catch (const AudioQueueInputRecorderError& error) {
        EXPECT_FALSE(error.description().empty());
    }
}

}  // namespace
}  // namespace tandrel
