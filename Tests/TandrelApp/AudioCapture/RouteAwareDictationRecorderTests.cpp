#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelApp/AudioCapture/RouteAwareDictationRecorder.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using RecorderKind = RouteAwareDictationRecorder::ActiveRecorderKind;

struct RouteJournal {
    std::mutex lock;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard guard(lock);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        std::lock_guard guard(lock);
        return std::exchange(lines, {});
    }
};

std::string device(std::optional<std::uint32_t> id) { return id ? std::to_string(*id) : "default"; }

// A stack that logs its calls.
class LoggingStack : public DictationAudioRecording {
public:
    LoggingStack(std::string name, RouteJournal& journal) : name_(std::move(name)), journal_(journal) {}

    void setPreferredInputDeviceID(std::optional<std::uint32_t> id) override {
        preferred_ = id;
        journal_.add(name_ + ".preferred " + device(id));
    }
    std::optional<std::uint32_t> preferredInputDeviceID() const override { return preferred_; }
    void setKeepsAudioGraphWarm(bool keepsWarm) override {
        keepsWarm_ = keepsWarm;
        journal_.add(name_ + ".warm " + (keepsWarm ? "true" : "false"));
    }
    bool keepsAudioGraphWarm() const override { return keepsWarm_; }
    void beginExplicitWarmup(std::optional<std::uint32_t> id) override { journal_.add(name_ + ".beginExplicitWarmup " + device(id)); }
    void warmUp(std::optional<std::uint32_t> id) override { journal_.add(name_ + ".warmUp " + device(id)); }
    void activateWarmEngine(std::optional<std::uint32_t> id) override { journal_.add(name_ + ".activate " + device(id)); }
    void coolDown() override { journal_.add(name_ + ".coolDown"); }
    UUID start() override {
        journal_.add(name_ + ".start");
        return UUID::random();
    }
    std::optional<std::filesystem::path> stop() override {
        journal_.add(name_ + ".stop");
        return std::filesystem::path(name_ + ".wav");
    }
    void cancel() override { journal_.add(name_ + ".cancel"); }
    float currentPower() const override { return name_ == "system" ? -10.0f : -20.0f; }

private:
    std::string name_;
    RouteJournal& journal_;
    std::optional<std::uint32_t> preferred_;
    bool keepsWarm_ = false;
};

class RouteAwareDictationRecorderLogicTest : public ::testing::Test {
protected:
    RouteAwareDictationRecorderLogicTest() {
        auto system = std::make_shared<LoggingStack>("system", journal_);
        auto scoped = std::make_shared<LoggingStack>("scoped", journal_);
        system_ = system.get();
        scoped_ = scoped.get();
        recorder_ = RouteAwareDictationRecorder::make(system, scoped,
                                                      std::make_shared<SerialQueue>("com.pavik.tandrel.route-aware-dictation-recorder-lifecycle"));
        recorder_->onLatencyEvent = [this](std::string_view event, Date) { journal_.add("event " + std::string(event)); };
        recorder_->onFirstSpeechDetected = [this](Date) { journal_.add("speech"); };
        recorder_->onRecordingFailed = [this](const Error& error, const UUID&) { journal_.add("failed " + error.description()); };
    }

    RouteJournal journal_;
    LoggingStack* system_;
    LoggingStack* scoped_;
    std::shared_ptr<RouteAwareDictationRecorder> recorder_;
};

TEST_F(RouteAwareDictationRecorderLogicTest, AFirstStartWithoutAMicrophoneUsesTheDefaultStackAndCancelsNothing)
{
    recorder_->start();
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{
                                   "system.preferred default",
                                   "system.warm false",
                                   "event recorder_selected route=system_default recorder=LoggingStack preferredInput=default",
                                   "system.start",
                               }));
}

TEST_F(RouteAwareDictationRecorderLogicTest, AWarmupWithAnIdSwitchesToTheScopedStackOnceAndCancelsTheDefaultOne)
{
    recorder_->start();
    journal_.take();
    recorder_->warmUp(42);
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{
                                   "scoped.preferred 42",
                                   "scoped.warm false",
                                   "event recorder_selected route=app_scoped recorder=LoggingStack preferredInput=42",
                                   "system.cancel",
                                   "scoped.warmUp 42",
                               }));
    recorder_->activateWarmEngine(43);  // another id, same route: nothing cancelled
    const std::vector<std::string> lines = journal_.take();
    EXPECT_EQ(lines.back(), "scoped.activate 43");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "system.cancel"), 0);
    EXPECT_EQ(recorder_->activeRecorderKind(), RecorderKind::appScoped);
}

TEST_F(RouteAwareDictationRecorderLogicTest, SettingTheMicrophoneAloneSwitchesNothingUntilTheNextStart)
{
    recorder_->setPreferredInputDeviceID(5);
    EXPECT_EQ(journal_.take(), std::vector<std::string>{"system.preferred 5"});
    EXPECT_EQ(recorder_->activeRecorderKind(), RecorderKind::systemDefault);
    recorder_->start();
    const std::vector<std::string> lines = journal_.take();
    EXPECT_EQ(lines.front(), "scoped.preferred 5");
    EXPECT_EQ(lines.back(), "scoped.start");
    EXPECT_EQ(recorder_->currentPower(), -20.0f);
}

TEST_F(RouteAwareDictationRecorderLogicTest, CallbacksOfTheStackNotInUseNeverReachTheOwner)
{
    recorder_->warmUp(9);
    journal_.take();
    system_->onFirstSpeechDetected(currentSystemDate());
    system_->onRecordingFailed(Error("Test", 1, "default broke"), UUID::random());
    system_->onLatencyEvent("system_step", currentSystemDate());
    scoped_->onFirstSpeechDetected(currentSystemDate());
    scoped_->onRecordingFailed(Error("Test", 2, "scoped broke"), UUID::random());
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{"speech", "failed scoped broke"}));
}

TEST_F(RouteAwareDictationRecorderLogicTest, StopReturnsTheFileOfTheStackInUseAndCancelsTheOther)
{
    recorder_->start();
    journal_.take();
    EXPECT_EQ(recorder_->stop(), std::filesystem::path("system.wav"));
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{"system.stop", "scoped.cancel"}));
    EXPECT_EQ(recorder_->activeRecorderKind(), RecorderKind::systemDefault);
}

TEST_F(RouteAwareDictationRecorderLogicTest, KeepingTheGraphWarmReachesBothStacksAndEverySelection)
{
    recorder_->setKeepsAudioGraphWarm(true);
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{"system.warm true", "scoped.warm true"}));
    EXPECT_TRUE(recorder_->keepsAudioGraphWarm());
    recorder_->beginExplicitWarmup(2);
    const std::vector<std::string> lines = journal_.take();
    EXPECT_EQ(lines[1], "scoped.warm true");
    EXPECT_EQ(lines.back(), "scoped.beginExplicitWarmup 2");
}

// The real stacks on the private sound server, recording its default source.
class RouteAwareDictationRecorderServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasTestSoundServer()) {
            TANDREL_MISSING_SERVICE("no private sound server (run under scripts/with-test-services)");
        }
        recorder_ = RouteAwareDictationRecorder::make(artifacts_, std::make_shared<SerialQueue>("com.pavik.tandrel.route-aware-dictation-recorder-lifecycle"));
        recorder_->onFirstCapturedAudioBuffer = [this](Date) { ++firstBuffers_; };
        recorder_->onFirstSpeechDetected = [this](Date) { ++firstSpeech_; };
        recorder_->onNoAudioTimeout = [this](Date) { ++timeouts_; };
    }
    void TearDown() override { recorder_.reset(); }

    testing::TemporaryDirectory root_;
    TemporaryArtifactManager artifacts_{root_.path(), TemporaryArtifactIdentity{"unbundled", "Velloro Tests"},
                                        "6F1C1E0A-8E0B-4C57-9C55-0B3B0C0D0E41", TemporaryArtifactManager::defaultExpirationInterval};
    std::atomic<int> firstBuffers_{0};
    std::atomic<int> firstSpeech_{0};
    std::atomic<int> timeouts_{0};
    std::shared_ptr<RouteAwareDictationRecorder> recorder_;
};

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST_F(RouteAwareDictationRecorderServerTest, SpokenWordsAreRecordedAudibleAndAnnouncedAsFirstAudioAndFirstSpeech)
{
    recorder_->start();
    testing::BackgroundCommand speech(testing::speechCommand("hello from the dictation test"));
    EXPECT_EQ(speech.wait(), 0);
    std::this_thread::sleep_for(200ms);
    const std::optional<std::filesystem::path> file = recorder_->stop();
    ASSERT_TRUE(file);
    EXPECT_GT(rms(WavReader::readFloatMonoWAV(*file).samples), 0.01);
    EXPECT_EQ(firstBuffers_.load(), 1);
    EXPECT_EQ(firstSpeech_.load(), 1);
}

TEST_F(RouteAwareDictationRecorderServerTest, APreferredMicrophoneIsRecordedWithoutTouchingTheDefaultInput)
{
    testing::VirtualMicrophone headset("velloro_test_dictation_headset");
    ASSERT_TRUE(headset.loaded());
    const std::string before = testing::defaultSource();
    recorder_->setPreferredInputDeviceID(testing::sourceIndex(headset.sourceName));
    recorder_->start();
    EXPECT_EQ(recorder_->activeRecorderKind(), RecorderKind::appScoped);
    testing::BackgroundCommand speech(testing::speechCommand("note to self", headset.sinkName));
    EXPECT_EQ(speech.wait(), 0);
    EXPECT_EQ(testing::defaultSource(), before);
    std::this_thread::sleep_for(200ms);
    const std::optional<std::filesystem::path> file = recorder_->stop();
    ASSERT_TRUE(file);
    EXPECT_GT(rms(WavReader::readFloatMonoWAV(*file).samples), 0.01);
    EXPECT_EQ(firstSpeech_.load(), 1);
    EXPECT_EQ(testing::defaultSource(), before);
}

TEST_F(RouteAwareDictationRecorderServerTest, SilenceReportsTheNoAudioTimeoutOnce)
{
    recorder_->start();
    std::this_thread::sleep_for(2500ms);
    recorder_->stop();
    EXPECT_EQ(timeouts_.load(), 1);
    EXPECT_EQ(firstSpeech_.load(), 0);
}

}  // namespace
}  // namespace tandrel
