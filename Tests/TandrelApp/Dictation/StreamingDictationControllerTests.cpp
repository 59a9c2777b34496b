#include "TandrelApp/Dictation/StreamingDictationController.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/SystemClock.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelApp/AudioCapture/ActiveMeetingMediaFileProviding.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using Finalization = StreamingDictationController::StopFinalization;

constexpr std::size_t kControllerChunk = StreamingDictationController::chunkSamples;

struct FakeStreamState final : AsrStreamState {
    int chunks = 0;
};

// A streaming transcriber whose state arrives after `stateDelay` on the test clock (never when
// absent) and whose n-th chunk (from 1) yields texts[n-1], or fails when that text is "!".
class ScriptedTranscriber final : public NemotronStreamingTranscribing {
public:
    explicit ScriptedTranscriber(Clock& clock) : clock_(clock) {}

    std::optional<Clock::Duration> stateDelay = Clock::Duration::zero();
    std::vector<std::string> texts;
    std::vector<std::vector<float>> received;

    Task<std::shared_ptr<AsrStreamState>> makeStreamState() override {
        if (!stateDelay) {
            co_await sleep(clock_, std::chrono::hours(24));
        } else if (*stateDelay > Clock::Duration::zero()) {
            co_await sleep(clock_, *stateDelay);
        }
        co_return std::make_shared<FakeStreamState>();
    }

    Task<std::string> transcribeChunk(std::vector<float> samples, std::shared_ptr<AsrStreamState> state) override {
        auto& fake = static_cast<FakeStreamState&>(*state);
        received.push_back(std::move(samples));
        const auto index = static_cast<std::size_t>(fake.chunks++);
        const std::string text = index < texts.size() ? texts[index] : "";
        if (text == "!") {
            throw std::runtime_error("decoder failed");
        }
        co_return text;
    }

private:
    Clock& clock_;
};

// A microphone that delivers what the test hands it and writes a real file for stop() to return.
class FakeStreamingRecorder final : public StreamingDictationRecording, public ActiveMeetingMediaFileProviding {
public:
    explicit FakeStreamingRecorder(std::filesystem::path file) : file_(std::move(file)) {}

    bool failStart = false;
    int cancels = 0;
    bool running = false;

    void deliver(std::size_t count, float value = 0.25f) {
        if (onAudioBuffer) {
            onAudioBuffer(std::vector<float>(count, value));
        }
    }
    void fail() {
        if (onRecordingFailed) {
            onRecordingFailed(Error("Test.Recorder", 9, "the microphone went away"));
        }
    }

    void prepare() override {}
    void start() override {
        if (failStart) {
            throw Error("Test.Recorder", 1, "No audio input available");
        }
        std::ofstream(file_) << "RIFF";
        running = true;
    }
    std::optional<std::filesystem::path> stop() override {
        running = false;
        return file_;
    }
    void cancel() override {
        ++cancels;
        running = false;
    }
    void pause() override {}
    void resume() override {}
    float currentPower() const override { return -160.0f; }
    std::optional<std::filesystem::path> activeMeetingMediaFileURL() const override {
        return running ? std::optional(file_) : std::nullopt;
    }

private:
    std::filesystem::path file_;
};

class StreamingDictationControllerTest : public ::testing::Test {
protected:
    StreamingDictationControllerTest() {
        transcriber_ = std::make_shared<ScriptedTranscriber>(clock_);
        recorder_ = std::make_shared<FakeStreamingRecorder>(directory_ / "mic.wav");
        controller_ = StreamingDictationController::make(transcriber_, 7u, recorder_, 1.0, 1.0, {main_, main_, clock_});
        controller_->onPartialText = [this](const std::string& text) { partials_.push_back(text); };
        controller_->onFailure = [this](std::exception_ptr) { ++failures_; };
    }

    void pump() { main_.runUntilIdle(); }

    // Moves the test clock in the waits' 10 ms steps, running what falls due.
    void advance(std::chrono::milliseconds total) {
        for (auto passed = 0ms; passed < total; passed += 10ms) {
            clock_.advance(10ms);
            pump();
        }
    }

    // Stops and returns every result the completion received.
    std::vector<Finalization> stopAndCollect(bool* accepted = nullptr) {
        auto results = std::make_shared<std::vector<Finalization>>();
        const bool stopped = controller_->stop([results](const Finalization& result) { results->push_back(result); });
        if (accepted != nullptr) {
            *accepted = stopped;
        }
        pump();
        advance(2500ms);
        return *results;
    }

    testing::TemporaryDirectory directory_;
    ManualExecutor main_;
    ManualClock clock_;
    std::shared_ptr<ScriptedTranscriber> transcriber_;
    std::shared_ptr<FakeStreamingRecorder> recorder_;
    std::shared_ptr<StreamingDictationController> controller_;
    std::vector<std::string> partials_;
    int failures_ = 0;
};

std::size_t soundingSamples(const std::vector<float>& chunk) {
    return static_cast<std::size_t>(std::count_if(chunk.begin(), chunk.end(), [](float sample) { return sample != 0.0f; }));
}

TEST_F(StreamingDictationControllerTest, CutsTheAudioIntoFixedChunksAndPadsTheTailAtTheStop) {
    struct Case {
        const char* name;
        std::vector<std::size_t> buffers;
        std::size_t chunksWhileRecording;
        std::size_t tailSamples;  // of the padded last chunk; 0 = no last chunk
    };
    const std::vector<Case> cases{
        {"exactly one chunk", {kControllerChunk}, 1, 0},
        {"20000 samples", {20000}, 2, 2080},
        {"many small buffers", {3000, 3000, 3000, 3000}, 1, 3040},
        {"a 100-sample tail", {100}, 0, 100},
        {"nothing recorded", {}, 0, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        transcriber_ = std::make_shared<ScriptedTranscriber>(clock_);
        controller_ = StreamingDictationController::make(transcriber_, std::nullopt, recorder_, 1.0, 1.0, {main_, main_, clock_});
        ASSERT_TRUE(controller_->start());
        pump();
        for (const std::size_t count : item.buffers) {
            recorder_->deliver(count);
        }
        pump();
        ASSERT_EQ(transcriber_->received.size(), item.chunksWhileRecording);
        const std::vector<Finalization> results = stopAndCollect();
        ASSERT_EQ(results, std::vector<Finalization>{Finalization::complete("")});
        const std::size_t expected = item.chunksWhileRecording + (item.tailSamples > 0 ? 1 : 0);
        ASSERT_EQ(transcriber_->received.size(), expected);
        for (const auto& chunk : transcriber_->received) {
            EXPECT_EQ(chunk.size(), kControllerChunk);
        }
        if (item.tailSamples > 0) {
            EXPECT_EQ(soundingSamples(transcriber_->received.back()), item.tailSamples);
            EXPECT_TRUE(std::all_of(transcriber_->received.back().begin() + static_cast<std::ptrdiff_t>(item.tailSamples),
                                    transcriber_->received.back().end(), [](float sample) { return sample == 0.0f; }));
        }
    }
}

TEST_F(StreamingDictationControllerTest, JoinsTheChunkTextsInOrderAndTellsTheOwnerAfterEachThatSaidSomething) {
    transcriber_->stateDelay = 300ms;
    transcriber_->texts = {"Hello", "", " world"};
    testing::StandardErrorCapture capture;
    ASSERT_TRUE(controller_->start());
    pump();
    recorder_->deliver(kControllerChunk * 3);  // all three wait for the decoder state
    pump();
    EXPECT_TRUE(transcriber_->received.empty());
    advance(300ms);
    EXPECT_EQ(transcriber_->received.size(), 3u);
    EXPECT_EQ(partials_, (std::vector<std::string>{"Hello", "Hello world"}));
    EXPECT_EQ(stopAndCollect(), std::vector<Finalization>{Finalization::complete("Hello world")});
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("stream_state_ready_draining_queued_chunks"), std::string::npos);
    EXPECT_NE(logged.find("chunk=2 samples=8960 delta_characters=0"), std::string::npos) << logged;
    EXPECT_NE(logged.find("empty=false total_characters=11"), std::string::npos) << logged;
    EXPECT_NE(logged.find("stream_stopped"), std::string::npos);
    EXPECT_NE(logged.find("characters=11 empty=false"), std::string::npos) << logged;
}

TEST_F(StreamingDictationControllerTest, AStopGivesEveryCallerTheSameResultOnce) {
    // No session at all: complete and empty, at once.
    std::vector<Finalization> early;
    EXPECT_TRUE(controller_->stop([&](const Finalization& result) { early.push_back(result); }));
    EXPECT_EQ(early, std::vector<Finalization>{Finalization::complete("")});

    transcriber_->texts = {"one"};
    ASSERT_TRUE(controller_->start());
    pump();
    recorder_->deliver(kControllerChunk);
    pump();
    std::vector<std::string> order;
    std::vector<Finalization> results;
    EXPECT_TRUE(controller_->stop([&](const Finalization& result) { order.push_back("first"); results.push_back(result); }));
    EXPECT_FALSE(controller_->start()) << "a stop is in progress";
    EXPECT_TRUE(controller_->stop([&](const Finalization& result) { order.push_back("second"); results.push_back(result); }));
    advance(100ms);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(results, (std::vector<Finalization>{Finalization::complete("one"), Finalization::complete("one")}));
    // After the stop: the same answer again until the next start.
    std::vector<Finalization> late;
    controller_->stop([&](const Finalization& result) { late.push_back(result); });
    EXPECT_EQ(late, std::vector<Finalization>{Finalization::complete("one")});
    EXPECT_NE(Finalization::complete("one"), Finalization::incomplete("one"));
}

TEST_F(StreamingDictationControllerTest, TheOwnerDecidesWhetherTheMicrophoneHaltsAndWhetherItsFileStays) {
    std::vector<std::optional<std::filesystem::path>> asked;
    bool allow = false;
    controller_->onWillHalt = [&](const std::optional<std::filesystem::path>& file, Date) {
        asked.push_back(file);
        recorder_->fail();  // arrives while the stop is being decided
        return allow;
    };
    auto disposition = StreamingFinalizedAudioDisposition::retained;
    controller_->onHalted = [&](const std::optional<std::filesystem::path>&, Date) { return disposition; };

    ASSERT_TRUE(controller_->start());
    pump();
    bool accepted = true;
    EXPECT_TRUE(stopAndCollect(&accepted).empty()) << "a vetoed stop never completes";
    EXPECT_FALSE(accepted);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], directory_ / "mic.wav");
    EXPECT_EQ(failures_, 1) << "the failure during the veto ends the session once";
    EXPECT_EQ(stopAndCollect(), std::vector<Finalization>{Finalization::incomplete("")});

    // Allowed: the retained file stays; a discarded one goes.
    allow = true;
    controller_->onWillHalt = [&](const std::optional<std::filesystem::path>&, Date) { return allow; };
    for (const auto answer : {StreamingFinalizedAudioDisposition::retained, StreamingFinalizedAudioDisposition::discard}) {
        disposition = answer;
        ASSERT_TRUE(controller_->start());
        pump();
        recorder_->deliver(500);
        EXPECT_EQ(stopAndCollect(), std::vector<Finalization>{Finalization::complete("")});
        EXPECT_EQ(std::filesystem::exists(directory_ / "mic.wav"), answer == StreamingFinalizedAudioDisposition::retained);
    }
}

TEST_F(StreamingDictationControllerTest, WhatSpoilsAStopMakesItIncompleteWithTheTextSoFar) {
    struct Case {
        const char* name;
        std::optional<Clock::Duration> stateDelay;
        std::vector<std::string> texts;
        std::size_t samples;
        bool resetDuringStop;
        Finalization expected;
        const char* logged;
    };
    const std::vector<Case> cases{
        {"the decoder state never comes", std::nullopt, {}, 500, false, Finalization::incomplete(""),
         "stream_state_init_timed_out_during_stop"},
        {"a chunk fails while stopping", Clock::Duration::zero(), {"kept", "!"}, kControllerChunk + 10, false,
         Finalization::incomplete("kept"), "chunk_failed"},
        {"a reset during the stop", Clock::Duration::zero(), {"kept"}, kControllerChunk + 10, true, Finalization::incomplete("kept"),
         "mic_started"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        controller_ = StreamingDictationController::make(transcriber_, std::nullopt, recorder_, 1.0, 1.0, {main_, main_, clock_});
        transcriber_->stateDelay = item.stateDelay;
        transcriber_->texts = item.texts;
        transcriber_->received.clear();
        testing::StandardErrorCapture capture;
        ASSERT_TRUE(controller_->start());
        pump();
        recorder_->deliver(item.samples);
        pump();
        std::vector<Finalization> results;
        controller_->stop([&](const Finalization& result) { results.push_back(result); });
        if (item.resetDuringStop) {
            controller_->resetActiveSession(true);
            EXPECT_EQ(results, std::vector<Finalization>{item.expected}) << "completed before the teardown";
        }
        pump();
        advance(2500ms);
        const std::string logged = capture.finish();
        EXPECT_EQ(results, std::vector<Finalization>{item.expected});
        EXPECT_NE(logged.find(item.logged), std::string::npos) << logged;
    }
}

TEST_F(StreamingDictationControllerTest, AFailureEndsAnActiveSessionOnceAndLaterStopsGetItsText) {
    struct Case {
        const char* name;
        bool recorderFails;  // else the third chunk fails
    };
    for (const Case item : {Case{"the microphone fails", true}, Case{"the third chunk fails", false}}) {
        SCOPED_TRACE(item.name);
        failures_ = 0;
        recorder_->cancels = 0;
        controller_ = StreamingDictationController::make(transcriber_, std::nullopt, recorder_, 1.0, 1.0, {main_, main_, clock_});
        controller_->onFailure = [this](std::exception_ptr) { ++failures_; };
        transcriber_->texts = {"a", "b", "!", "d"};
        transcriber_->received.clear();
        testing::StandardErrorCapture capture;
        ASSERT_TRUE(controller_->start());
        pump();
        recorder_->deliver(kControllerChunk * 2);
        pump();
        if (item.recorderFails) {
            recorder_->fail();
            recorder_->fail();
        } else {
            recorder_->deliver(kControllerChunk * 2);
            pump();
        }
        recorder_->deliver(kControllerChunk);  // after the teardown nothing more is taken
        pump();
        const std::string logged = capture.finish();
        EXPECT_EQ(failures_, 1);
        EXPECT_EQ(recorder_->cancels, 1);
        EXPECT_EQ(transcriber_->received.size(), item.recorderFails ? 2u : 3u);
        if (!item.recorderFails) {
            EXPECT_NE(logged.find("chunk_failed"), std::string::npos);
            EXPECT_NE(logged.find("chunk=3 samples=8960"), std::string::npos) << logged;
        }
        std::vector<Finalization> results;
        controller_->stop([&](const Finalization& result) { results.push_back(result); });
        EXPECT_EQ(results, std::vector<Finalization>{Finalization::incomplete("ab")}) << "at once";
    }
}

TEST_F(StreamingDictationControllerTest, AMicrophoneThatCannotStartStartsNoSession) {
    recorder_->failStart = true;
    testing::StandardErrorCapture capture;
    EXPECT_FALSE(controller_->start());
    EXPECT_NE(capture.finish().find("mic_start_failed"), std::string::npos);
    EXPECT_EQ(recorder_->cancels, 1);
    EXPECT_FALSE(controller_->currentSessionID());
    recorder_->failStart = false;
    ASSERT_TRUE(controller_->start());
    const std::optional<UUID> running = controller_->currentSessionID();
    EXPECT_TRUE(controller_->start()) << "a running session stays";
    EXPECT_EQ(controller_->currentSessionID(), running);
}

TEST_F(StreamingDictationControllerTest, TheCleanUpWaitsForEveryTaskTheControllerStarted) {
    transcriber_->stateDelay = std::nullopt;
    ASSERT_TRUE(controller_->start());
    pump();
    bool quiet = false;
    Task<void> wait = [](StreamingDictationTaskTracker& tracker, bool& done) -> Task<void> {
        co_await tracker.waitForQuiescence(true);
        done = true;
    }(controller_->taskTracker(), quiet);
    wait.start(main_);
    pump();
    EXPECT_TRUE(quiet) << "the pending decoder-state task was cancelled";
    controller_->resetActiveSession(true);
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

// The production arrangement: the audio on a thread of its own, the transcriber driven from the
// background pool, the stop finished on the main thread.
TEST(StreamingDictationControllerThreads, AudioFromItsOwnThreadIsTranscribedInOrderToTheEnd) {
    testing::TemporaryDirectory directory;
    ManualExecutor main;
    auto transcriber = std::make_shared<ScriptedTranscriber>(SystemClock::shared());
    transcriber->texts = {"1", "2", "3", "4", "5"};
    auto recorder = std::make_shared<FakeStreamingRecorder>(directory / "mic.wav");
    auto controller = StreamingDictationController::make(transcriber, std::nullopt, recorder, 5.0, 5.0,
                                                         StreamingDictationController::standardExecutors(main));
    std::mutex lock;
    std::vector<std::string> partials;
    controller->onPartialText = [&](const std::string& text) {
        std::lock_guard guard(lock);
        partials.push_back(text);
    };
    ASSERT_TRUE(controller->start());
    std::thread audio([&] {
        for (int buffer = 0; buffer < 40; ++buffer) {
            recorder->deliver(1000);
        }
    });
    audio.join();
    std::optional<Finalization> result;
    controller->stop([&](const Finalization& finished) { result = finished; });
    main.runUntil([&] { return result.has_value(); });
    EXPECT_EQ(*result, Finalization::complete("12345"));
    std::lock_guard guard(lock);
    EXPECT_EQ(partials, (std::vector<std::string>{"1", "12", "123", "1234", "12345"}));
}

}  // namespace
}  // namespace tandrel
