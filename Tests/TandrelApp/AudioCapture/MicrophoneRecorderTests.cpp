#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelApp/AudioCapture/DictationAudioRouteController.hpp"
#include "TandrelApp/AudioCapture/MicrophoneRecorder.hpp"
#include "TandrelApp/AudioCapture/SoundServerDeviceReader.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using Code = MicrophoneRecorderError::Code;

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

class MicrophoneRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasTestSoundServer()) {
            TANDREL_MISSING_SERVICE("no private sound server (run under scripts/with-test-services)");
        }
        routes_ = DictationAudioRouteController::make(std::make_unique<SoundServerDeviceReader>(),
                                                      std::make_shared<SerialQueue>("com.pavik.tandrel.dictation-audio-route"), false);
        recorder_ = MicrophoneRecorder::make(artifacts_, routes_);
        recorder_->onFirstCapturedAudioBuffer = [this](Date) { ++firstBuffers_; };
        recorder_->onFirstSpeechDetected = [this](Date) { ++firstSpeech_; };
        recorder_->onNoAudioTimeout = [this](Date) { ++timeouts_; };
    }
    void TearDown() override { recorder_.reset(); }

    testing::TemporaryDirectory root_;
    TemporaryArtifactManager artifacts_{root_.path(), TemporaryArtifactIdentity{"unbundled", "Velloro Tests"},
                                        "6F1C1E0A-8E0B-4C57-9C55-0B3B0C0D0E51", TemporaryArtifactManager::defaultExpirationInterval};
    std::shared_ptr<DictationAudioRouteController> routes_;
    std::shared_ptr<MicrophoneRecorder> recorder_;
    std::atomic<int> firstBuffers_{0};
    std::atomic<int> firstSpeech_{0};
    std::atomic<int> timeouts_{0};
};

TEST_F(MicrophoneRecorderTest, APreferredMicrophoneIsTheDefaultOnlyWhileItIsInUseWhateverEndsTheRecording)
{
    testing::VirtualMicrophone command("velloro_test_command_microphone");
    ASSERT_TRUE(command.loaded());
    const std::optional<std::uint32_t> index = testing::sourceIndex(command.sourceName);
    ASSERT_TRUE(index);
    const std::string before = testing::defaultSource();
    ASSERT_EQ(before, testing::testMicrophoneSource);
    const struct {
        const char* name;
        std::function<void(MicrophoneRecorder&)> end;
        bool records;
    } endings[] = {
        {"stop", [](MicrophoneRecorder& recorder) { recorder.stop(); }, true},
        {"cancel", [](MicrophoneRecorder& recorder) { recorder.cancel(); }, true},
        {"cool-down of a warm-up", [](MicrophoneRecorder& recorder) { recorder.coolDown(); }, false},
        {"destruction", [this](MicrophoneRecorder&) { recorder_.reset(); }, true},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        if (!recorder_) {
            recorder_ = MicrophoneRecorder::make(artifacts_, routes_);
        }
        recorder_->setPreferredInputDeviceID(index);
        if (ending.records) {
            recorder_->start();
        } else {
            recorder_->warmUp(index);
        }
        EXPECT_EQ(testing::defaultSource(), command.sourceName);
        ending.end(*recorder_);
        EXPECT_EQ(testing::defaultSource(), before);
    }
}

TEST_F(MicrophoneRecorderTest, SpeechIntoThePreferredMicrophoneIsRecordedIntoAPrivateFile)
{
    testing::VirtualMicrophone command("velloro_test_command_microphone");
    ASSERT_TRUE(command.loaded());
    recorder_->setPreferredInputDeviceID(testing::sourceIndex(command.sourceName));
    recorder_->start();
    testing::BackgroundCommand speech(testing::speechCommand("open the calendar", command.sinkName));
    EXPECT_EQ(speech.wait(), 0);
    std::this_thread::sleep_for(200ms);
    const std::optional<std::filesystem::path> file = recorder_->stop();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), root_.path() / "tandrel-native");
    EXPECT_EQ(modeOf(file->parent_path()), 0700u);
    EXPECT_EQ(modeOf(*file), 0600u);
    const WavReader::WavData wav = WavReader::readFloatMonoWAV(*file);
    EXPECT_EQ(wav.sampleRate, 16000);
    EXPECT_GT(wav.samples.size(), 16000u);
    EXPECT_EQ(firstBuffers_.load(), 1);
    EXPECT_EQ(firstSpeech_.load(), 1);
    EXPECT_EQ(testing::defaultSource(), testing::testMicrophoneSource);
}

TEST_F(MicrophoneRecorderTest, SilenceOnTheDefaultInputReportsTheNoAudioTimeoutOnce)
{
    const UUID recording = recorder_->start();
    EXPECT_EQ(recorder_->start(), recording);  // a second start changes nothing
    std::this_thread::sleep_for(2200ms);
    EXPECT_TRUE(recorder_->stop());
    EXPECT_EQ(timeouts_.load(), 1);
    EXPECT_EQ(firstSpeech_.load(), 0);
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

TEST_F(MicrophoneRecorderTest, APreparationIsReusedForTheSameMicrophoneAndReplacedForAnother)
{
    testing::VirtualMicrophone command("velloro_test_command_microphone");
    ASSERT_TRUE(command.loaded());
    const std::filesystem::path folder = root_.path() / "tandrel-native";
    recorder_->prepare();
    const std::vector<std::filesystem::path> first = filesIn(folder);
    recorder_->prepare();
    EXPECT_EQ(filesIn(folder), first);
    recorder_->setPreferredInputDeviceID(testing::sourceIndex(command.sourceName));
    recorder_->prepare();
    const std::vector<std::filesystem::path> second = filesIn(folder);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);
    recorder_->start();
    recorder_->coolDown();  // a recording keeps running
    // A monitor newly recorded may take a second or two to deliver on the test server.
    for (int attempt = 0; attempt < 400 && firstBuffers_.load() == 0; ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(firstBuffers_.load(), 1);
    EXPECT_TRUE(recorder_->stop());
}

TEST_F(MicrophoneRecorderTest, AMicrophoneThatIsAlreadyTheDefaultIsNeitherSwitchedNorPutBack)
{
    testing::VirtualMicrophone other("velloro_test_other_microphone");
    ASSERT_TRUE(other.loaded());
    recorder_->setPreferredInputDeviceID(testing::sourceIndex(testing::testMicrophoneSource));
    recorder_->start();
    // The user picks another default meanwhile: the recorder has nothing of its own to undo.
    ASSERT_TRUE(testing::pactl("set-default-source " + other.sourceName));
    recorder_->stop();
    EXPECT_EQ(testing::defaultSource(), other.sourceName);
}

TEST_F(MicrophoneRecorderTest, AnotherMicrophoneWhileRecordingIsRefusedAndAnUnknownOneLeavesTheDefaultAlone)
{
    testing::VirtualMicrophone command("velloro_test_command_microphone");
    ASSERT_TRUE(command.loaded());
    recorder_->start();
    recorder_->setPreferredInputDeviceID(testing::sourceIndex(command.sourceName));
    try {
        recorder_->prepare();
        ADD_FAILURE() << "prepared another microphone while recording";
    } catch (const MicrophoneRecorderError& error) {
        EXPECT_EQ(error.errorCode(), Code::inputChangeWhileRecording);
        EXPECT_EQ(error.description(), "Cannot change microphone input while recording");
    }
    recorder_->cancel();

    recorder_->setPreferredInputDeviceID(987654);
    try {
        recorder_->start();
        ADD_FAILURE() << "recorded from a microphone that does not exist";
    } catch (const MicrophoneRecorderError& error) {
        EXPECT_EQ(error.errorCode(), Code::selectInputFailed);
        EXPECT_EQ(error.description(), "Could not select preferred microphone");
    }
    EXPECT_EQ(testing::defaultSource(), testing::testMicrophoneSource);
    EXPECT_FALSE(recorder_->stop());
    EXPECT_EQ(recorder_->currentPower(), -160.0f);
    EXPECT_TRUE(std::filesystem::is_empty(root_.path() / "tandrel-native"));
}

}  // namespace
}  // namespace tandrel
