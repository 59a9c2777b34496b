#include <gtest/gtest.h>

#include <time.h>

#include <future>
#include <thread>
#include <vector>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/SystemClock.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

TEST(ManualClockTest, StandsStillUntilAdvancedAndMovesWallAndMonotonicTimeTogether)
{
    const auto wallStart = Clock::WallTime{} + 1000h;
    ManualClock clock(wallStart);
    const auto monotonicStart = clock.monotonicNow();
    EXPECT_EQ(clock.wallNow(), wallStart);

    clock.advance(90s);
    EXPECT_EQ(clock.monotonicNow() - monotonicStart, 90s);
    EXPECT_EQ(clock.wallNow() - wallStart, 90s);
}

TEST(ManualClockTest, FiresDueTimersInDeadlineOrderAtTheirOwnTime)
{
    ManualClock clock;
    const auto start = clock.monotonicNow();
    std::vector<std::pair<int, Clock::Duration>> fired;
    auto record = [&](int timer) { return [&, timer] { fired.emplace_back(timer, clock.monotonicNow() - start); }; };
    clock.scheduleAfter(3s, record(3));
    clock.scheduleAfter(1s, record(1));
    clock.scheduleAfter(2s, record(2));
    // A timer that a firing timer schedules inside the advanced interval fires too.
    clock.scheduleAfter(1s, [&] { clock.scheduleAfter(500ms, record(15)); });

    clock.advance(2s);
    EXPECT_EQ(fired, (std::vector<std::pair<int, Clock::Duration>>{{1, 1s}, {15, 1500ms}, {2, 2s}}));
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    clock.advance(1s);
    EXPECT_EQ(fired.back(), (std::pair<int, Clock::Duration>{3, 3s}));
}

TEST(ManualClockTest, CancelledTimerNeverFiresAndZeroDelayFiresAtOnce)
{
    ManualClock clock;
    bool cancelledFired = false;
    bool immediateFired = false;
    const auto timer = clock.scheduleAfter(1s, [&] { cancelledFired = true; });
    clock.cancelTimer(timer);
    clock.scheduleAfter(0s, [&] { immediateFired = true; });
    EXPECT_TRUE(immediateFired);
    clock.advance(10s);
    EXPECT_FALSE(cancelledFired);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

// Intervals must count a suspend: the clock reads boot time, which differs from the monotonic
// clock by the time this machine has slept (zero on a machine that never slept, so the check
// is that the reading falls between two boot-time readings).
TEST(SystemClockTest, MonotonicTimeIsBootTime)
{
    const auto bootNow = [] {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto before = bootNow();
    const auto reading = SystemClock::shared().monotonicNow().time_since_epoch();
    const auto after = bootNow();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);
}

TEST(SystemClockTest, FiresTimersOnItsTimerThread)
{
    SystemClock clock;
    std::promise<std::thread::id> firedOn;
    clock.scheduleAfter(2ms, [&] { firedOn.set_value(std::this_thread::get_id()); });
    EXPECT_NE(firedOn.get_future().get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace tandrel
