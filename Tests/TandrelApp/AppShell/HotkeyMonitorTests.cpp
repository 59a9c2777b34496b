#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/HotkeyMonitor.hpp"
#include "TandrelApp/Configuration/HotkeyConfig.hpp"
#include "TandrelApp/AppShell/Support/RecordingHotkeySource.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t rightCommand = 54;
constexpr std::uint16_t leftCommand = 55;
constexpr std::uint16_t leftOption = 58;
constexpr std::uint16_t rightOption = 61;
constexpr std::uint16_t letterR = 15;
constexpr std::uint16_t letterA = 0;
constexpr std::uint64_t command = HotkeyConfig::commandModifier;
constexpr std::uint64_t shift = HotkeyConfig::shiftModifier;
constexpr std::uint64_t option = HotkeyConfig::optionModifier;

using RecordingSource = testing::RecordingHotkeySource;

// A monitor on the manual clock whose callbacks record "<name>@<milliseconds>".
class HotkeyMonitorTest : public ::testing::Test {
protected:
    HotkeyMonitorTest() { install(true); }

    void install(bool withArm)
    {
        auto record = [this](const char* name) {
            return [this, name] {
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - origin);
                calls.push_back(std::string(name) + "@" + std::to_string(elapsed.count()));
            };
        };
        monitor.onArm = withArm ? HotkeyMonitor::Callback(record("arm")) : nullptr;
        monitor.onPrepare = record("prepare");
        monitor.onStart = record("start");
        monitor.onStop = record("stop");
        monitor.onCancel = record("cancel");
        monitor.onToggleStart = record("toggleStart");
        monitor.onToggleStop = record("toggleStop");
    }

    void advance(std::chrono::milliseconds by)
    {
        for (auto step = 0ms; step < by; step += 10ms) {
            clock.advance(10ms);
            main.runUntilIdle();
        }
    }
    void flags(std::uint16_t keyCode, std::uint64_t bits)
    {
        monitor.handle({HotkeyEvent::Type::flagsChanged, keyCode, bits, false});
    }
    void press(std::uint16_t keyCode = leftCommand) { flags(keyCode, command); }
    void release(std::uint16_t keyCode = leftCommand) { flags(keyCode, 0); }
    bool keyDown(std::uint16_t keyCode, std::uint64_t bits = 0, bool repeat = false)
    {
        return monitor.handle({HotkeyEvent::Type::keyDown, keyCode, bits, repeat});
    }
    bool keyUp(std::uint16_t keyCode, std::uint64_t bits = 0)
    {
        return monitor.handle({HotkeyEvent::Type::keyUp, keyCode, bits, false});
    }

    ManualClock clock;
    ManualExecutor main;
    RecordingSource source;
    HotkeyMonitor monitor{source, clock, main};
    Clock::MonotonicTime origin = clock.monotonicNow();
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST_F(HotkeyMonitorTest, HoldingTheKeyArmsPreparesStartsAndStopsOnRelease)
{
    press();
    advance(300ms);
    release();
    EXPECT_EQ(calls, (Calls{"arm@0", "prepare@180", "start@250", "stop@300"}));
}

TEST_F(HotkeyMonitorTest, WithoutDoubleTapThePrepareDelayFollowsTheTriggerDelay)
{
    monitor.doubleTapEnabled = false;
    press();
    advance(300ms);
    release();
    EXPECT_EQ(calls, (Calls{"arm@0", "prepare@150", "start@250", "stop@300"}));

    calls.clear();
    monitor.configureTriggerThreshold(600);
    origin = clock.monotonicNow();
    press();
    advance(700ms);
    EXPECT_EQ(calls, (Calls{"arm@0", "prepare@150", "start@600"}));
}

TEST_F(HotkeyMonitorTest, AShortTapCancelsOnlyWhenTheDoubleTapWindowCloses)
{
    press();
    advance(100ms);
    release();
    EXPECT_EQ(calls, (Calls{"arm@0"}));
    advance(400ms);
    EXPECT_EQ(calls, (Calls{"arm@0", "cancel@450"}));
}

TEST_F(HotkeyMonitorTest, ADoubleTapWithinTheWindowTogglesAndTheNextPressStopsIt)
{
    press();
    advance(100ms);
    release();
    advance(200ms);
    press();
    EXPECT_EQ(calls, (Calls{"arm@0", "toggleStart@300"}));
    release();
    advance(500ms);
    press();
    EXPECT_EQ(calls, (Calls{"arm@0", "toggleStart@300", "toggleStop@800"}));
}

TEST_F(HotkeyMonitorTest, ASecondPressAfterTheWindowIsANewHold)
{
    press();
    advance(100ms);
    release();
    advance(350ms);
    press();
    EXPECT_EQ(calls, (Calls{"arm@0", "cancel@450", "arm@450"}));
}

TEST_F(HotkeyMonitorTest, AReleaseThatStoppedAToggleCountsAsAShortTap)
{
    press();
    advance(50ms);
    release();
    press();
    advance(50ms);
    release();
    press();  // stops the toggle
    advance(50ms);
    release();
    advance(100ms);
    press();
    EXPECT_EQ(calls, (Calls{"arm@0", "toggleStart@50", "toggleStop@100", "toggleStart@250"}));
}

TEST_F(HotkeyMonitorTest, AnotherKeyOrModifierEndsThePressAndTheReleaseCountsNoTap)
{
    struct Case {
        std::chrono::milliseconds heldFor;
        bool otherModifier;
        Calls expected;
    };
    const std::vector<Case> cases = {
        {100ms, false, {"arm@0", "cancel@100"}},
        {200ms, false, {"arm@0", "prepare@180", "cancel@200"}},
        {300ms, true, {"arm@0", "prepare@180", "start@250", "stop@300"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        origin = clock.monotonicNow();
        press();
        advance(c.heldFor);
        if (c.otherModifier) {
            flags(leftOption, command | option);
        } else {
            keyDown(letterA, command);
        }
        release();
        advance(50ms);
        press();
        EXPECT_EQ(calls.size(), c.expected.size() + 1) << c.heldFor.count();
        calls.pop_back();  // the second press arms a new hold rather than toggling
        EXPECT_EQ(calls, c.expected) << c.heldFor.count();
        release();
        advance(1000ms);
    }
}

TEST_F(HotkeyMonitorTest, EscapeCancelsAToggleOrAHoldAndIsIgnoredWhenIdle)
{
    keyDown(HotkeyMonitor::escapeKeyCode);
    EXPECT_TRUE(calls.empty());

    press();
    advance(300ms);
    keyDown(HotkeyMonitor::escapeKeyCode, command);
    release();
    EXPECT_EQ(calls, (Calls{"arm@0", "prepare@180", "start@250", "cancel@300"}));

    calls.clear();
    advance(1000ms);
    press();
    release();
    press();
    keyDown(HotkeyMonitor::escapeKeyCode, command);
    EXPECT_EQ(calls, (Calls{"arm@1300", "toggleStart@1300", "cancel@1300"}));
}

TEST_F(HotkeyMonitorTest, WithoutAnArmCallbackAQuickTapCallsNothing)
{
    install(false);
    press();
    advance(100ms);
    release();
    advance(1000ms);
    EXPECT_TRUE(calls.empty());
}

TEST_F(HotkeyMonitorTest, KeyUpsAndLetterKeysNeverAffectSingleKeyMode)
{
    monitor.configure(letterA);
    keyDown(letterA);
    keyUp(letterA);
    flags(letterA, 0);
    advance(500ms);
    EXPECT_TRUE(calls.empty());
}

TEST_F(HotkeyMonitorTest, TheOtherOptionKeyKeepsTheFlagAndCountsAsAnotherModifier)
{
    monitor.configure(rightOption);
    flags(rightOption, option);
    flags(leftOption, option);
    EXPECT_EQ(calls, (Calls{"arm@0", "cancel@0"}));
    flags(leftOption, option);
    flags(rightOption, 0);

    calls.clear();
    advance(1000ms);
    flags(leftOption, option);
    flags(rightOption, option);
    flags(rightOption, option);  // right released while left still holds the flag: not a release
    advance(300ms);
    EXPECT_EQ(calls, (Calls{"arm@1000", "prepare@1180", "start@1250"}));
}

TEST_F(HotkeyMonitorTest, ACombinationHeldForTheTriggerDelayTogglesAndIsConsumed)
{
    monitor.configureCombination(command | shift, letterR);
    EXPECT_EQ(monitor.targetKeyCode(), HotkeyMonitor::combinationKeyCodeMarker);

    EXPECT_TRUE(keyDown(letterR, command | shift));
    advance(100ms);
    EXPECT_FALSE(keyDown(letterR, command | shift, true));
    EXPECT_TRUE(keyUp(letterR, command | shift));
    advance(500ms);
    EXPECT_TRUE(calls.empty());

    keyDown(letterR, command | shift);
    advance(300ms);
    keyUp(letterR, command | shift);
    keyDown(letterR, command | shift);
    advance(300ms);
    EXPECT_EQ(calls, (Calls{"toggleStart@850", "toggleStop@1150"}));

    calls.clear();
    EXPECT_FALSE(keyDown(letterR, command));
    EXPECT_TRUE(keyDown(letterR, command | shift));
    EXPECT_TRUE(keyDown(HotkeyMonitor::escapeKeyCode, command | shift));
    EXPECT_EQ(calls, (Calls{"cancel@1200"}));
}

TEST_F(HotkeyMonitorTest, OnlyACombinationIsGrabbedFromTheSourceWhileListening)
{
    monitor.configureCombination(command | shift | HotkeyConfig::functionModifier, letterR);
    EXPECT_FALSE(source.grabbed);
    monitor.start();
    EXPECT_EQ(source.grabbed, std::make_pair(command | shift, letterR));
    monitor.configure(leftCommand);
    EXPECT_TRUE(monitor.isStarted());
    EXPECT_FALSE(source.grabbed);
}

TEST_F(HotkeyMonitorTest, TriggerThresholdIsClampedAndPrepareFollowsIt)
{
    struct Case {
        int milliseconds;
        double start;
        double prepare;
    };
    for (const Case& c : std::vector<Case>{{10, 0.05, 0.0}, {5000, 2.0, 0.15}, {200, 0.2, 0.1}}) {
        monitor.configureTriggerThreshold(c.milliseconds);
        EXPECT_DOUBLE_EQ(monitor.startDelay().count(), c.start) << c.milliseconds;
        EXPECT_NEAR(monitor.prepareDelay().count(), c.prepare, 1e-9) << c.milliseconds;
    }
}

TEST_F(HotkeyMonitorTest, ShortTriggerDelayWithDoubleTapPreparesBeforeStartingAt180)
{
    monitor.configureTriggerThreshold(100);
    press();
    advance(200ms);
    EXPECT_EQ(calls, (Calls{"arm@0", "prepare@180", "start@180"}));
}

TEST_F(HotkeyMonitorTest, StartingTwiceInstallsOnceAndConfiguringAStoppedMonitorKeepsItStopped)
{
    monitor.configure(rightCommand);
    EXPECT_FALSE(monitor.isStarted());
    monitor.start();
    monitor.start();
    EXPECT_EQ(source.starts, 1);
    EXPECT_EQ(monitor.startInvocationCountForTesting(), 2);

    source.send({HotkeyEvent::Type::flagsChanged, rightCommand, command, false});
    EXPECT_EQ(calls, (Calls{"arm@0"}));
    monitor.configure(leftCommand);  // ends the press, restarts the source
    EXPECT_EQ(calls, (Calls{"arm@0", "cancel@0"}));
    EXPECT_EQ(source.starts, 2);
}

TEST_F(HotkeyMonitorTest, ReconfiguringEndsARunningSessionWithItsCallback)
{
    press();
    advance(300ms);
    monitor.configureTriggerThreshold(400);
    EXPECT_EQ(calls.back(), "stop@300");

    press();
    release();
    press();
    monitor.stop();
    EXPECT_EQ(calls.back(), "toggleStop@300");
}

TEST_F(HotkeyMonitorTest, AnUnavailableSourceIsReportedAndRetriedAtTheNextStart)
{
    source.available = false;
    monitor.start();
    EXPECT_FALSE(monitor.isStarted());
    source.available = true;
    monitor.start();
    EXPECT_TRUE(monitor.isStarted());
    EXPECT_EQ(source.starts, 2);
}

// A clock whose timers the test takes out and fires itself, as a clock thread does: one it
// has taken can no longer be cancelled.
class TakenTimersClock final : public Clock {
public:
    WallTime wallNow() const override { return {}; }
    MonotonicTime monotonicNow() const override { return {}; }
    TimerId scheduleAfter(Duration /*delay*/, std::function<void()> fire) override
    {
        timers_.emplace(next_, std::move(fire));
        return next_++;
    }
    void cancelTimer(TimerId timer) override { timers_.erase(timer); }

    std::vector<std::function<void()>> takeAll()
    {
        std::vector<std::function<void()>> taken;
        for (auto& [id, fire] : timers_) {
            taken.push_back(std::move(fire));
        }
        timers_.clear();
        return taken;
    }

private:
    std::map<TimerId, std::function<void()>> timers_;
    TimerId next_ = 1;
};

// The clock may fire a timer it took just before the monitor was destroyed: the timer then
// reaches nothing of the monitor.
TEST(HotkeyMonitorLifetimeTest, ATimerTheClockTookBeforeTheMonitorWentDoesNothing)
{
    TakenTimersClock clock;
    ManualExecutor main;
    RecordingSource source;
    int callbacks = 0;
    auto monitor = std::make_unique<HotkeyMonitor>(source, clock, main);
    monitor->onPrepare = [&] { ++callbacks; };
    monitor->onStart = [&] { ++callbacks; };
    monitor->handle({HotkeyEvent::Type::flagsChanged, leftCommand, command, false});
    auto taken = clock.takeAll();
    ASSERT_EQ(taken.size(), 2u);

    monitor.reset();
    for (const auto& fire : taken) {
        fire();
    }
    main.runUntilIdle();
    EXPECT_EQ(callbacks, 0);
}

}  // namespace
}  // namespace tandrel
