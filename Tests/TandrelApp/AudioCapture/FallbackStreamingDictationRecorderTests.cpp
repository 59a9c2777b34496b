#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelApp/AudioCapture/FallbackStreamingDictationRecorder.hpp"
#include "TandrelApp/AudioCapture/StreamingMicRecorder.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using ActiveRecorder = FallbackStreamingDictationRecorder::ActiveRecorder;

// Everything that reached the test, in order: the children's calls and the owner's callbacks.
struct Journal {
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

// A child that logs its calls and fails prepare or start when told to.
class ScriptedChild : public StreamingDictationRecording {
public:
    ScriptedChild(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}

    void prepare() override {
        journal_.add(name_ + ".prepare " + device());
        if (failPrepare) {
            throw Error("Test", 1, name_ + " cannot prepare");
        }
    }
    void start() override {
        journal_.add(name_ + ".start " + device());
        if (failStart) {
            throw Error("Test", 2, name_ + " cannot start");
        }
    }
    std::optional<std::filesystem::path> stop() override {
        journal_.add(name_ + ".stop");
        return std::filesystem::path("/recordings") / (name_ + ".wav");
    }
    void cancel() override { journal_.add(name_ + ".cancel"); }
    void pause() override { journal_.add(name_ + ".pause"); }
    void resume() override { journal_.add(name_ + ".resume"); }
    float currentPower() const override { return name_ == "primary" ? -20.0f : -30.0f; }

    bool failPrepare = false;
    bool failStart = false;

private:
    std::string device() const { return preferredInputDeviceID ? std::to_string(*preferredInputDeviceID) : "default"; }
    std::string name_;
    Journal& journal_;
};

class FallbackStreamingDictationRecorderLogicTest : public ::testing::Test {
protected:
    FallbackStreamingDictationRecorderLogicTest() {
        auto primary = std::make_unique<ScriptedChild>("primary", journal_);
        auto fallback = std::make_unique<ScriptedChild>("fallback", journal_);
        primary_ = primary.get();
        fallback_ = fallback.get();
        recorder_ = std::make_unique<FallbackStreamingDictationRecorder>(std::move(primary), std::move(fallback));
        recorder_->onLatencyEvent = [this](std::string_view event, Date) { journal_.add("event " + std::string(event)); };
        recorder_->onAudioBuffer = [this](const std::vector<float>& samples) {
            journal_.add("audio " + std::to_string(samples.size()));
        };
        recorder_->onRecordingFailed = [this](const Error& error) { journal_.add("failed " + error.description()); };
    }

    Journal journal_;
    ScriptedChild* primary_;
    ScriptedChild* fallback_;
    std::unique_ptr<FallbackStreamingDictationRecorder> recorder_;
};

TEST_F(FallbackStreamingDictationRecorderLogicTest, APrimaryThatCannotPrepareHandsOverToTheFallbackAndSaysSoInOrder)
{
    primary_->failPrepare = true;
    recorder_->preferredInputDeviceID = 7;
    recorder_->prepare();
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{
                                   "primary.prepare 7",
                                   "event streaming_recorder_primary_prepare_failed",
                                   "primary.cancel",
                                   "event streaming_recorder_fallback_prepare_begin",
                                   "fallback.prepare 7",
                                   "event streaming_recorder_selected slot=fallback recorder=ScriptedChild preferredInput=7",
                                   "event streaming_recorder_fallback_prepare_end",
                               }));
    EXPECT_EQ(recorder_->activeRecorder(), ActiveRecorder::fallback);
    EXPECT_EQ(recorder_->currentPower(), -30.0f);
}

TEST_F(FallbackStreamingDictationRecorderLogicTest, APrimaryThatCannotStartHandsOverToAPreparedAndStartedFallback)
{
    primary_->failStart = true;
    recorder_->start();
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{
                                   "primary.start default",
                                   "event streaming_recorder_primary_start_failed",
                                   "primary.cancel",
                                   "event streaming_recorder_fallback_prepare_begin",
                                   "fallback.prepare default",
                                   "event streaming_recorder_selected slot=fallback recorder=ScriptedChild preferredInput=default",
                                   "event streaming_recorder_fallback_prepare_end",
                                   "fallback.start default",
                               }));
}

TEST_F(FallbackStreamingDictationRecorderLogicTest, WhenBothFailTheFallbacksErrorComesOutAndBothAreLeftCancelled)
{
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "start" : "prepare");
        primary_->failPrepare = primary_->failStart = fallback_->failPrepare = true;
        try {
            atStart ? recorder_->start() : recorder_->prepare();
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.description(), "fallback cannot prepare");
        }
        const std::vector<std::string> lines = journal_.take();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "primary.cancel"), 1);
        EXPECT_EQ(lines.back(), "fallback.cancel");
        recorder_->cancel();
        journal_.take();
    }
}

TEST_F(FallbackStreamingDictationRecorderLogicTest, TheFallbackStaysInUseAcrossAStopUntilACancelTriesThePrimaryAgain)
{
    primary_->failPrepare = true;
    recorder_->prepare();
    recorder_->start();
    EXPECT_EQ(recorder_->stop(), std::filesystem::path("/recordings/fallback.wav"));
    journal_.take();

    recorder_->start();
    EXPECT_EQ(journal_.take(), std::vector<std::string>{"fallback.start default"});
    recorder_->stop();

    recorder_->cancel();
    EXPECT_EQ(recorder_->activeRecorder(), ActiveRecorder::primary);
    journal_.take();
    recorder_->start();
    EXPECT_EQ(journal_.take(), std::vector<std::string>{"primary.start default"});
}

TEST_F(FallbackStreamingDictationRecorderLogicTest, StopHandsOverTheActiveFileAndCancelsTheOtherChild)
{
    recorder_->prepare();
    recorder_->start();
    journal_.take();
    EXPECT_EQ(recorder_->stop(), std::filesystem::path("/recordings/primary.wav"));
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{"primary.stop", "fallback.cancel"}));
}

TEST_F(FallbackStreamingDictationRecorderLogicTest, OnlyTheActiveChildsAudioAndFailuresPassWhileBothChildsEventsDo)
{
    primary_->failPrepare = true;
    recorder_->prepare();
    journal_.take();
    primary_->onAudioBuffer(std::vector<float>(3));
    primary_->onRecordingFailed(Error("Test", 3, "primary broke"));
    fallback_->onAudioBuffer(std::vector<float>(5));
    fallback_->onRecordingFailed(Error("Test", 4, "fallback broke"));
    primary_->onLatencyEvent("primary_step", currentSystemDate());
    fallback_->onLatencyEvent("fallback_step", currentSystemDate());
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{"audio 5", "failed fallback broke", "event primary_step",
                                                         "event fallback_step"}));
}

TEST_F(FallbackStreamingDictationRecorderLogicTest, PauseAndResumeReachOnlyTheActiveChild)
{
    recorder_->prepare();
    journal_.take();
    recorder_->pause();
    recorder_->resume();
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{"primary.pause", "primary.resume"}));
}

TEST_F(FallbackStreamingDictationRecorderLogicTest, ACallbackArrivingAfterTheRecorderWentDoesNothing)
{
    auto callback = primary_->onAudioBuffer;
    recorder_.reset();
    journal_.take();
    callback(std::vector<float>(2));
    EXPECT_TRUE(journal_.take().empty());
}

// A primary that the sound server never sees: the real recorder behind it must carry the recording.
class FailingPrimary : public StreamingDictationRecording {
public:
    void prepare() override { throw Error("Test", 1, "no such capture path"); }
    void start() override { throw Error("Test", 2, "no such capture path"); }
    std::optional<std::filesystem::path> stop() override { return std::nullopt; }
    void cancel() override {}
    void pause() override {}
    void resume() override {}
    float currentPower() const override { return -160.0f; }
};

TEST(FallbackStreamingDictationRecorderServerTest, AFailingPrimaryLeavesTheRecordingToTheFallbackOnTheSoundServer)
{
    if (!testing::hasTestSoundServer()) {
        TANDREL_MISSING_SERVICE("no private sound server (run under scripts/with-test-services)");
    }
    testing::TemporaryDirectory root;
    TemporaryArtifactManager artifacts{root.path(), TemporaryArtifactIdentity{"unbundled", "Velloro Tests"},
                                       "6F1C1E0A-8E0B-4C57-9C55-0B3B0C0D0E31", TemporaryArtifactManager::defaultExpirationInterval};
    FallbackStreamingDictationRecorder recorder(
        std::make_unique<FailingPrimary>(),
        std::make_unique<StreamingMicRecorder>(artifacts, TemporaryArtifactCategory::appScopedMicrophone));
    Journal journal;
    std::atomic<std::size_t> samples{0};
    recorder.onLatencyEvent = [&](std::string_view event, Date) {
        if (event.starts_with("streaming_recorder_")) {
            journal.add(std::string(event));
        }
    };
    recorder.onAudioBuffer = [&](const std::vector<float>& buffer) { samples += buffer.size(); };

    recorder.prepare();
    EXPECT_EQ(journal.take(), (std::vector<std::string>{
                                  "streaming_recorder_primary_prepare_failed",
                                  "streaming_recorder_fallback_prepare_begin",
                                  "streaming_recorder_selected slot=fallback recorder=StreamingMicRecorder preferredInput=default",
                                  "streaming_recorder_fallback_prepare_end",
                              }));
    recorder.start();
    for (int attempt = 0; attempt < 300 && samples.load() < 8000; ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    const std::optional<std::filesystem::path> file = recorder.stop();
    ASSERT_TRUE(file);
    EXPECT_GT(std::filesystem::file_size(*file), 44u + 2 * 8000u - 1);
    recorder.cancel();
}

}  // namespace
}  // namespace tandrel
