#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TandrelApp/MeetingSession/Support/MeetingSessionFixture.hpp"

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;

class MeetingSessionActiveSpeakerTest : public MeetingSessionTest {
protected:
    void makeSessionWithCapture(bool enabled) {
        baseConfig_.enableActiveSpeakerCapture = enabled;
        makeSession(false, MeetingRecordingSavePolicy::never);
        session_->activeSpeakerSamplerOverride = [this]() -> Task<std::optional<std::string>> {
            ++samples_;
            co_return std::optional<std::string>("Alice Smith");
        };
    }
    bool observerRunning() { return blockingWait(session_->activeSpeakerObserver().isRunning(), BackgroundPool::shared()); }
    void record(const std::string& name, double seconds) {
        blockingWait(session_->activeSpeakerObserver().record(name, seconds), BackgroundPool::shared());
    }
    std::vector<SpeakerNameSuggestion> drain(std::optional<std::vector<TimedSpeakerSegment>> segments) {
        return blockingWait(session_->drainActiveSpeakerSuggestions(std::move(segments)), BackgroundPool::shared());
    }
    // The loop asks for sample n + 1 only after sample n was recorded and a second went by.
    void waitForSamples(int count) {
        for (int attempt = 0; attempt < 4000 && samples_ < count; ++attempt) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_GE(samples_.load(), count);
    }

    std::atomic<int> samples_ = 0;
};

TEST_F(MeetingSessionActiveSpeakerTest, SamplesWhileRecordingAndFusesTheNamesWithTheDiarizationAtTheNotesPhase) {
    makeSessionWithCapture(true);
    start();
    waitForSamples(2);
    EXPECT_TRUE(observerRunning());
    // Samples a minute apart, as a long meeting gives them.
    for (const double seconds : {60.0, 70.0, 80.0, 90.0}) {
        record("Bob Jones", seconds);
    }
    const auto suggestions = drain(std::vector<TimedSpeakerSegment>{{"S1", 0, 50}, {"S2", 55, 100}});
    EXPECT_FALSE(observerRunning());
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].clusterKey, "S2");
    EXPECT_EQ(suggestions[0].name, "Bob Jones");
    EXPECT_EQ(suggestions[0].source, SpeakerSuggestionSource::ui);
    // The sampled names are kept for the meeting's result too.
    ASSERT_GE(session_->drainedActiveSpeakerEvents().size(), 5u);
    EXPECT_EQ(session_->drainedActiveSpeakerEvents().front().name, "Alice Smith");

    // Events without diarization, or with an empty one, give no suggestions.
    EXPECT_TRUE(drain(std::nullopt).empty());
    EXPECT_TRUE(drain(std::vector<TimedSpeakerSegment>{}).empty());
}

TEST_F(MeetingSessionActiveSpeakerTest, PauseStopsKeepingNamesAndDiscardEndsTheSampling) {
    makeSessionWithCapture(true);
    start();
    waitForSamples(1);
    session_->pause();
    record("Bob Jones", 30);  // dropped while paused
    session_->resume();
    record("Carol White", 40);
    session_->discardCaptureResources();
    // The discard's drain runs on the observer after the calls queued before it.
    for (int attempt = 0; attempt < 2000 && observerRunning(); ++attempt) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(observerRunning());
    const auto events = blockingWait(session_->activeSpeakerObserver().stopAndDrain(), BackgroundPool::shared());
    EXPECT_TRUE(std::ranges::any_of(events, [](const ActiveSpeakerUIEvent& event) { return event.name == "Carol White"; }));
    EXPECT_FALSE(std::ranges::any_of(events, [](const ActiveSpeakerUIEvent& event) { return event.name == "Bob Jones"; }));
}

TEST_F(MeetingSessionActiveSpeakerTest, DoesNotSampleWhenTheSettingIsOffOrTheSessionIsNotRecording) {
    makeSessionWithCapture(false);
    start();
    EXPECT_FALSE(observerRunning());
    record("Bob Jones", 5);
    // Off: no suggestions, nothing drained, the observer left as it was.
    EXPECT_TRUE(drain(std::vector<TimedSpeakerSegment>{{"S1", 0, 50}}).empty());
    EXPECT_TRUE(session_->drainedActiveSpeakerEvents().empty());
    EXPECT_EQ(blockingWait(session_->activeSpeakerObserver().stopAndDrain(), BackgroundPool::shared()).size(), 1u);

    system_->commitOnStart = false;
    makeSessionWithCapture(true);
    start();
    EXPECT_FALSE(observerRunning());
    EXPECT_EQ(samples_.load(), 0);
}

TEST_F(MeetingSessionTest, SystemChunksTakeTheLiveDiarizersSpeakerOfTheirSpanWhenLiveLabelsAreOn) {
    makeSession(false, MeetingRecordingSavePolicy::never);
    start();
    EXPECT_EQ(session_->liveSpeakerDiarizer(), nullptr);
    EXPECT_EQ(session_->provisionalSystemLabel({{0, 5, "hello"}}), "Others");

    baseConfig_.liveSpeakerLabels = true;
    makeSession(false, MeetingRecordingSavePolicy::never);
    start();  // no loader: the diarizer waits without a model and labels nothing
    const auto live = session_->liveSpeakerDiarizer();
    ASSERT_NE(live, nullptr);
    const std::vector<SpeechSegment> chunk{{12, 14, "b"}, {10, 11, "a"}, {13, 18, "c"}};
    EXPECT_EQ(session_->provisionalSystemLabel(chunk), "Others");
    {
        std::lock_guard guard(live->labelerLock);
        live->labeler.turns = {{0, 11, 1}, {11, 20, 2}};
    }
    // The span runs from the first segment's start to the latest end: 10 to 18.
    EXPECT_EQ(session_->provisionalSystemLabel(chunk), "Speaker 2");
    EXPECT_EQ(session_->provisionalSystemLabel({}), "Others");
    session_->discardCaptureResources();
    EXPECT_EQ(session_->liveSpeakerDiarizer(), nullptr);
    EXPECT_EQ(session_->provisionalSystemLabel(chunk), "Others");
}

TEST_F(MeetingSessionTest, ScreenContextStartsOnlyWithTheSettingTheScopeAndScreenCaptureAllowed) {
    struct Case {
        bool screenContext;
        bool scopeGiven;
        bool granted;
        bool expected;
    };
    for (const Case c : {Case{true, true, true, true}, Case{false, true, true, false}, Case{true, false, true, false},
                         Case{true, true, false, false}}) {
        baseConfig_.meetingSummaryBackend = "ollama";
        baseConfig_.meetingAutoNotesPolicy = "local_only";
        baseConfig_.enableScreenContext = c.screenContext;
        baseConfig_.contextEgressSensitiveAppBundleIDs = {"org.example.vault"};
        makeSession(false, MeetingRecordingSavePolicy::never);
        if (c.scopeGiven) {
            session_->meetingContextCaptureScope = MeetingContextCaptureScope{"org.example.call", std::nullopt, {}, std::nullopt};
        }
        int prompts = 0;
        session_->screenCaptureAccessGranted = [&] {
            ++prompts;
            return c.granted;
        };
        std::optional<MeetingContextCaptureScope> started;
        double interval = 0;
        bool useOCR = false;
        session_->startScreenContextCapture = [&](MeetingContextCaptureScope scope, double seconds,
                                                  std::function<std::optional<MeetingContextCaptureScope>()>, bool ocr) -> Task<void> {
            started = scope;
            interval = seconds;
            useOCR = ocr;
            co_return;
        };
        std::vector<std::string> calls;
        session_->screenContextPaused = [&](bool paused) { calls.push_back(paused ? "pause" : "resume"); };
        session_->screenContextDiscard = [&] { calls.push_back("discard"); };
        start();
        EXPECT_EQ(started.has_value(), c.expected) << c.screenContext << c.scopeGiven << c.granted;
        // The collector pauses, resumes and ends with the recording.
        session_->pause();
        session_->pause();
        session_->resume();
        session_->discardCaptureResources();
        EXPECT_EQ(calls, (std::vector<std::string>{"pause", "resume", "discard"}));
        if (started) {
            EXPECT_EQ(interval, 60.0);
            EXPECT_TRUE(useOCR);
            // The scope as the settings narrow it: the configured sensitive applications are listed.
            EXPECT_EQ(started->configuredSensitiveBundleIDs, std::vector<std::string>{"org.example.vault"});
        }
        // Without a scope to capture, screen capture access is not even asked.
        EXPECT_EQ(prompts > 0, c.screenContext && c.scopeGiven);
    }
}

}  // namespace
}  // namespace tandrel::testing
