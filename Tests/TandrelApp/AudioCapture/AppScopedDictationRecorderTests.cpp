#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelApp/AudioCapture/AppScopedDictationRecorder.hpp"
#include "TandrelApp/AudioCapture/AudioQueueInputRecorder.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

TEST(AppScopedDictationRecorderLevelTest, SpeechStartsAtMinusFiftyEightDecibels)
{
    const struct {
        float sample;
        bool speech;
    } cases[] = {{0.0f, false}, {0.0013f, true}, {0.0012f, false}, {3.0f, true}};
    for (const auto& testCase : cases) {
        const float level = AppScopedDictationRecorder::bufferLevelDB(std::vector<float>(1600, testCase.sample));
        EXPECT_EQ(level >= AppScopedDictationRecorder::speechLevelDB, testCase.speech) << testCase.sample;
        EXPECT_LE(level, 0.0f);
    }
}

// A child whose prepare() blocks until the test lets it go, to hold a warm-up in progress.
class GatedChild : public StreamingDictationRecording {
public:
    void prepare() override {
        std::unique_lock guard(lock);
        ++prepares;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
    }
    void start() override {
        std::lock_guard guard(lock);
        ++starts;
    }
    std::optional<std::filesystem::path> stop() override { return std::nullopt; }
    void cancel() override {
        std::lock_guard guard(lock);
        ++cancels;
    }
    void pause() override {}
    void resume() override {}
    float currentPower() const override { return -160; }

    void waitForPrepares(int count) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, 3s, [&] { return prepares >= count; });
    }
    void release() {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    int prepares = 0;
    int starts = 0;
    int cancels = 0;
};

std::shared_ptr<AppScopedDictationRecorder> gatedRecorder(std::unique_ptr<GatedChild> child) {
    return AppScopedDictationRecorder::make(std::move(child), std::make_shared<SerialQueue>("prepare"),
                                            std::make_shared<SerialQueue>("child"), std::make_shared<SerialQueue>("callbacks"));
}

TEST(AppScopedDictationRecorderLifecycleTest, ACancelDuringTheWarmupWaitFailsTheStartWithPreparationCancelled)
{
    auto child = std::make_unique<GatedChild>();
    GatedChild& gate = *child;
    const auto recorder = gatedRecorder(std::move(child));
    recorder->beginExplicitWarmup(3);
    gate.waitForPrepares(1);
    std::thread starter([&] {
        try {
            recorder->start();
            ADD_FAILURE() << "the start went through";
        } catch (const AppScopedDictationRecorderError& error) {
            EXPECT_EQ(error.errorCode(), AppScopedDictationRecorderError::Code::preparationCancelled);
            EXPECT_EQ(error.description(), "Dictation microphone preparation was cancelled");
        }
    });
    std::this_thread::sleep_for(100ms);  // the start now waits for the warm-up
    std::thread canceller([&] { recorder->cancel(); });
    std::this_thread::sleep_for(100ms);
    gate.release();
    starter.join();
    canceller.join();
    std::lock_guard guard(gate.lock);
    EXPECT_EQ(gate.starts, 0);
}

TEST(AppScopedDictationRecorderLifecycleTest, AWarmupForAnotherDeviceReplacesThePendingOneWhoseJobThenGivesUp)
{
    std::mutex lock;
    std::vector<std::string> events;  // outlives the recorder, whose queues may still report
    auto child = std::make_unique<GatedChild>();
    GatedChild& gate = *child;
    const auto recorder = gatedRecorder(std::move(child));
    recorder->onLatencyEvent = [&](std::string_view event, Date) {
        std::lock_guard guard(lock);
        events.emplace_back(event);
    };
    recorder->beginExplicitWarmup(1);
    gate.waitForPrepares(1);
    recorder->beginExplicitWarmup(2);  // A is being prepared; B replaces it
    gate.release();
    gate.waitForPrepares(2);
    recorder->start();  // waits for B, which succeeds
    recorder->stop();
    // B's job gives its event just after the waiting start was let go.
    const auto ended = [&] {
        std::lock_guard guard(lock);
        return std::count(events.begin(), events.end(), "app_scoped_explicit_prepare_end") == 1;
    };
    for (int attempt = 0; attempt < 200 && !ended(); ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard guard(lock);
    EXPECT_EQ(std::count(events.begin(), events.end(), "app_scoped_explicit_prepare_begin"), 2);
    // A's child preparation succeeded but A was overtaken: cancelled; B ended normally.
    EXPECT_EQ(std::count(events.begin(), events.end(), "app_scoped_explicit_prepare_cancelled"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "app_scoped_explicit_prepare_end"), 1);
    EXPECT_EQ(gate.starts, 1);
}

class AppScopedDictationRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasTestSoundServer()) {
            TANDREL_MISSING_SERVICE("no private sound server (run under scripts/with-test-services)");
        }
        recorder_ = AppScopedDictationRecorder::make(
            std::make_unique<AudioQueueInputRecorder>(artifacts_, TemporaryArtifactCategory::appScopedMicrophone),
            std::make_shared<SerialQueue>("com.pavik.tandrel-scoped-dictation-recorder-prepare"),
            std::make_shared<SerialQueue>("com.pavik.tandrel-scoped-dictation-recorder-child"),
            std::make_shared<SerialQueue>("com.pavik.tandrel-scoped-dictation-recorder-callbacks"));
        recorder_->onFirstCapturedAudioBuffer = [this](Date) { ++firstBuffers_; };
        recorder_->onFirstSpeechDetected = [this](Date) { ++firstSpeech_; };
        recorder_->onNoAudioTimeout = [this](Date) { ++timeouts_; };
        recorder_->onLatencyEvent = [this](std::string_view event, Date) {
            std::lock_guard guard(lock_);
            events_.emplace_back(event);
        };
    }
    void TearDown() override { recorder_.reset(); }

    std::size_t eventCount(const std::string& event) {
        std::lock_guard guard(lock_);
        return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
    }

    testing::TemporaryDirectory root_;
    TemporaryArtifactManager artifacts_{root_.path(), TemporaryArtifactIdentity{"unbundled", "Velloro Tests"},
                                        "6F1C1E0A-8E0B-4C57-9C55-0B3B0C0D0E02", TemporaryArtifactManager::defaultExpirationInterval};
    std::atomic<int> firstBuffers_{0};
    std::atomic<int> firstSpeech_{0};
    std::atomic<int> timeouts_{0};
    std::mutex lock_;
    std::vector<std::string> events_;
    std::shared_ptr<AppScopedDictationRecorder> recorder_;
};

TEST_F(AppScopedDictationRecorderTest, SilenceForOneAndAHalfSecondsGivesExactlyOneNoAudioTimeout)
{
    recorder_->beginExplicitWarmup(std::nullopt);
    recorder_->beginExplicitWarmup(std::nullopt);
    EXPECT_EQ(eventCount("app_scoped_explicit_prepare_reused"), 1u);
    const UUID recording = recorder_->start();
    EXPECT_EQ(recorder_->start(), recording);  // already recording: the same one
    EXPECT_EQ(eventCount("app_scoped_explicit_prepare_wait_begin"), 1u);
    EXPECT_EQ(eventCount("app_scoped_explicit_prepare_wait_end"), 1u);
    EXPECT_EQ(eventCount("audio_queue_start_end"), 1u);  // the child's events pass through
    std::this_thread::sleep_for(2200ms);
    const std::optional<std::filesystem::path> file = recorder_->stop();
    EXPECT_TRUE(file);
    EXPECT_EQ(timeouts_.load(), 1);
    EXPECT_EQ(firstBuffers_.load(), 1);
    EXPECT_EQ(firstSpeech_.load(), 0);
}

TEST_F(AppScopedDictationRecorderTest, ATonePromptlyIsSpeechAndNoTimeoutFollowsOnAChosenDeviceThatLeavesTheDefaultAlone)
{
    testing::VirtualMicrophone headset("velloro_test_dictation_headset");
    ASSERT_TRUE(headset.loaded());
    const std::optional<std::uint32_t> index = testing::sourceIndex(headset.sourceName);
    ASSERT_TRUE(index);
    const std::string defaultBefore = testing::defaultSource();

    recorder_->setPreferredInputDeviceID(index);
    // A new sink may hold back the first sound it gets for a moment: the tone starts ahead and
    // is still sounding when the recording begins.
    testing::BackgroundCommand tone(testing::toneCommand(2.5, 300, 0.3, headset.sinkName));
    std::this_thread::sleep_for(500ms);
    recorder_->start();
    EXPECT_EQ(eventCount("app_scoped_explicit_prepare_wait_begin"), 0u);  // no warm-up to wait for
    std::this_thread::sleep_for(1600ms);  // past the deadline
    EXPECT_TRUE(recorder_->stop());
    EXPECT_EQ(firstSpeech_.load(), 1);
    EXPECT_EQ(timeouts_.load(), 0);
    EXPECT_EQ(testing::defaultSource(), defaultBefore);
}

TEST_F(AppScopedDictationRecorderTest, ARecordingStoppedWithinTheDeadlineGetsNoTimeout)
{
    recorder_->start();
    std::this_thread::sleep_for(300ms);
    recorder_->stop();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(timeouts_.load(), 0);
    // Cooling down after the stop is harmless.
    recorder_->coolDown();
}

}  // namespace
}  // namespace tandrel
