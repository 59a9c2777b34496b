#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/FirstOf.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Sleep.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

struct RaceLog {
    std::vector<std::string> events;
    std::string outcome;
};

// Sleeps, then answers `name` or throws; when cancelled, waits for `wrapUp` (if any) first.
Task<std::string> contender(Clock* clock, Clock::Duration duration, bool fails, Latch<std::monostate>* wrapUp, RaceLog* log, std::string name)
{
    bool cancelled = false;
    try {
        co_await sleep(*clock, duration);
    } catch (const CancellationError&) {
        cancelled = true;
    }
    if (cancelled) {
        log->events.push_back(name + " cancelled");
        if (wrapUp) {
            co_await wrapUp->wait();
        }
        log->events.push_back(name + " ended");
        throw CancellationError();
    }
    if (fails) {
        throw std::runtime_error(name + " failed");
    }
    co_return name;
}

Task<void> race(Task<std::string> first, Task<std::string> second, RaceLog* log)
{
    try {
        log->outcome = co_await firstOf(first, second);
    } catch (const std::runtime_error& error) {
        log->outcome = error.what();
    } catch (const CancellationError&) {
        log->outcome = "race cancelled";
    }
}

class FirstOfTest : public ::testing::Test {
protected:
    ManualExecutor main;
    ManualClock clock;
    RaceLog log;
    Latch<std::monostate> wrapUp;
};

TEST_F(FirstOfTest, TheWinnersResultOrErrorComesBackAfterTheLoserWasCancelledAndHasEnded)
{
    for (const bool winnerFails : {false, true}) {
        log = {};
        Latch<std::monostate> loserWrapUp;
        auto winner = contender(&clock, 1s, winnerFails, nullptr, &log, "capture");
        auto loser = contender(&clock, 1h, false, &loserWrapUp, &log, "timeout");
        auto racing = race(winner, loser, &log);
        racing.start(main);
        main.runUntilIdle();
        clock.advance(1s);
        main.runUntilIdle();
        EXPECT_TRUE(loser.isCancelled());
        EXPECT_FALSE(racing.isDone());

        loserWrapUp.resolve({});
        main.runUntilIdle();
        EXPECT_TRUE(racing.isDone());
        EXPECT_EQ(log.outcome, winnerFails ? "capture failed" : "capture");
        EXPECT_EQ(log.events, (std::vector<std::string>{"timeout cancelled", "timeout ended"}));
    }
}

TEST_F(FirstOfTest, CancellingTheRaceCancelsBothContenders)
{
    auto first = contender(&clock, 1h, false, nullptr, &log, "first");
    auto second = contender(&clock, 1h, false, nullptr, &log, "second");
    auto racing = race(first, second, &log);
    racing.start(main);
    main.runUntilIdle();
    racing.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(racing.isDone());
    EXPECT_EQ(log.outcome, "race cancelled");
    EXPECT_TRUE(first.isCancelled());
    EXPECT_TRUE(second.isCancelled());
}

}  // namespace
}  // namespace tandrel
