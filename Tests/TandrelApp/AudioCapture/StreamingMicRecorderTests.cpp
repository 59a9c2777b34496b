#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelApp/AudioCapture/AudioQueueInputRecorderError.hpp"
#include "TandrelApp/AudioCapture/StreamingMicRecorder.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"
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
    std::lock_guard guard(lock_);
    EXPECT_EQ(events_.front(), "app_scoped_engine_start_begin");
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
