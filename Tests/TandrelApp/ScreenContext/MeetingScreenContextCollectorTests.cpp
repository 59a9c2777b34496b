// The meeting collector on hand-driven executors and a manual clock, over the in-memory desktop:
// what each tick keeps, what a scope change drops, how a drain joins and cuts, and that a tick
// outliving a drain or a restart changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <deque>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "Support/FakeScreenContextDesktop.hpp"
#include "TandrelApp/ScreenContext/MeetingScreenContextCollector.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using testing::Outcome;

const MeetingContextCaptureScope notesScope{"org.example.notes", std::nullopt, {}, std::nullopt};
const MeetingContextCaptureScope narrowedScope{"org.example.notes", std::nullopt, {"org.example.vault"}, std::nullopt};

std::string timeOfDay(Clock::WallTime time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

class CollectorTest : public ::testing::Test {
protected:
    CollectorTest() {
        desktop_.field().fullText = "Dear team";
        desktop_.field().caret = 9;
    }

    // The window capture answers on the main executor, one scripted text a call (none: no capture).
    MeetingScreenContextCollector::WindowCapture windowCapture() {
        return [this](MeetingContextCaptureScope) -> Task<std::optional<ScreenContext>> {
            co_await main_.schedule();
            ++captures_;
            if (screens_.empty()) {
                co_return std::nullopt;
            }
            std::string text = screens_.front();
            screens_.pop_front();
            co_return ScreenContext{"Notes (window)", "org.example.notes", text, clock_.wallNow()};
        };
    }

    void pump() {
        while (queue_.runUntilIdle() + main_.runUntilIdle() > 0) {
        }
    }
    void pumpCollectorOnly() { queue_.runUntilIdle(); }
    void run(Task<void> task) {
        testing::captureInto(std::move(task), &ignored_).startDetached(queue_);
        pump();
    }
    void start(bool useOCR = false, bool withProvider = true, double interval = 60) {
        MeetingScreenContextCollector::ScopeProvider provider;
        if (withProvider) {
            provider = [this] { return scopeNow_; };
        }
        testing::captureInto(collector_->startPeriodicCapture(notesScope, interval, provider, useOCR), &ignored_).startDetached(queue_);
    }
    // `collectorOnly`: the main executor is left alone, so work waiting on it stays waiting.
    MeetingCapturedVisualContext drain(bool collectorOnly = false) {
        Outcome<MeetingCapturedVisualContext> drained;
        testing::captureInto(collector_->stopAndDrain(), &drained).startDetached(queue_);
        if (collectorOnly) {
            pumpCollectorOnly();
        } else {
            pump();
        }
        EXPECT_TRUE(drained.done);
        return drained.value.value_or(MeetingCapturedVisualContext{});
    }
    void nextTick(std::chrono::seconds after = 60s) {
        clock_.advance(after);
        pump();
    }
    std::string block(Clock::WallTime at, const std::string& document, const std::string& app = "Notes") const {
        return "[" + timeOfDay(at) + "] " + app + ":\nApp context:\nApp: Notes\nDocument context: " + document;
    }

    testing::FakeScreenContextDesktop desktop_;
    ManualExecutor queue_;
    ManualExecutor main_;
    ManualClock clock_{Clock::WallTime{std::chrono::seconds(1'800'000'000)}};
    std::optional<MeetingContextCaptureScope> scopeNow_ = notesScope;
    std::deque<std::string> screens_;
    int captures_ = 0;
    Outcome<void> ignored_;
    std::shared_ptr<MeetingScreenContextCollector> collector_ = MeetingScreenContextCollector::make(
        {DictationContextCapture(desktop_.desktop()), windowCapture(), &clock_, &main_, &queue_});
};

TEST_F(CollectorTest, EqualNeighboursDrainAsOneBlockWithTheFirstTime) {
    const auto first = clock_.wallNow();
    start();
    pump();
    nextTick();
    nextTick();
    const auto drained = drain();
    EXPECT_EQ(drained.text, block(first, "Dear team"));
    EXPECT_EQ(drained.scope, notesScope);
    // Drained: empty, and no scope any more.
    EXPECT_EQ(drain(), (MeetingCapturedVisualContext{"", std::nullopt}));
}

TEST_F(CollectorTest, AChangedScopeDropsEarlierSnapshotsAndAWithdrawnOneDropsAll) {
    start();
    pump();
    desktop_.field().fullText = "Second note";
    desktop_.field().caret = 11;
    scopeNow_ = narrowedScope;
    const auto second = clock_.wallNow() + 60s;
    nextTick();
    auto drained = drain();
    EXPECT_EQ(drained.text, block(second, "Second note"));
    EXPECT_EQ(drained.scope, narrowedScope);

    start();
    pump();
    scopeNow_.reset();
    nextTick();
    EXPECT_EQ(drain(), (MeetingCapturedVisualContext{"", std::nullopt}));
}

TEST_F(CollectorTest, RecognisedTextJoinsTheBlockAndTheDrainIsCutAt5000Characters) {
    for (char letter = 'a'; letter < 'h'; ++letter) {
        screens_.push_back(std::string(1200, letter));
    }
    const auto first = clock_.wallNow();
    start(true);
    pump();
    for (int tick = 1; tick < 7; ++tick) {
        nextTick();
    }
    const auto drained = drain();
    ASSERT_EQ(drained.text.size(), 5000u);
    const std::string firstBlock = "[" + timeOfDay(first) + "] Notes (window):\nApp context:\nApp: Notes\nDocument context: Dear team" +
                                   "\n\nOCR visual text:\n" + std::string(1000, 'a');
    EXPECT_EQ(drained.text.substr(0, firstBlock.size()), firstBlock);
    EXPECT_EQ(drained.text.substr(firstBlock.size(), 2), "\n\n");
}

TEST_F(CollectorTest, APausedCollectorAddsNothingAndResumesWithinTwoSeconds) {
    const auto first = clock_.wallNow();
    start();
    pump();
    run(collector_->pause());
    desktop_.field().fullText = "While paused";
    desktop_.field().caret = 12;
    nextTick();
    nextTick(10s);
    run(collector_->resume());
    const auto resumed = clock_.wallNow() + 2s;
    nextTick(2s);
    EXPECT_EQ(drain().text, block(first, "Dear team") + "\n\n" + block(resumed, "While paused"));
}

TEST_F(CollectorTest, NothingIsKeptWhileAnotherApplicationIsInFront) {
    desktop_.front = ScreenContextApplication{"Mail", "org.example.mail", testing::notesPID + 7};
    start();
    pump();
    EXPECT_EQ(drain(), (MeetingCapturedVisualContext{"", notesScope}));
}

TEST_F(CollectorTest, ATickThatOutlivesADrainOrARestartChangesNothing) {
    desktop_.field().fullText.reset();  // only the recognised text makes a snapshot
    // Drained while its tick waits for the window capture: the late tick adds nothing.
    screens_ = {"Late text"};
    start(true, false);
    pumpCollectorOnly();
    EXPECT_EQ(drain(true), (MeetingCapturedVisualContext{"", notesScope}));
    pump();
    EXPECT_EQ(captures_, 1);
    EXPECT_EQ(drain(), (MeetingCapturedVisualContext{"", std::nullopt}));

    // Restarted meanwhile: the old tick's text stays out of the new list.
    screens_ = {"Old scope text", "New scope text"};
    start(true, false);
    pumpCollectorOnly();
    EXPECT_EQ(drain(true).text, "");
    start(true, false);
    pumpCollectorOnly();
    pump();
    EXPECT_EQ(captures_, 3);
    const auto drained = drain();
    EXPECT_EQ(drained.text.find("Old scope text"), std::string::npos);
    EXPECT_NE(drained.text.find("New scope text"), std::string::npos);
}

TEST(MeetingScreenContextCollectorRules, AContextOfTheApplicationLineAloneIsNotMeaningful) {
    EXPECT_FALSE(MeetingScreenContextCollector::isMeaningfulAppContext("  App: Notes \n", "Notes"));
    EXPECT_FALSE(MeetingScreenContextCollector::isMeaningfulAppContext(" ", "Notes"));
    EXPECT_TRUE(MeetingScreenContextCollector::isMeaningfulAppContext("App: Notes ()", "Notes"));
    EXPECT_TRUE(MeetingScreenContextCollector::isMeaningfulAppContext("App: Notes\nSelected text: x", "Notes"));
}

}  // namespace
}  // namespace tandrel
