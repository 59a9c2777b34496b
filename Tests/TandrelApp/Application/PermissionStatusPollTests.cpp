// When the settings read the permissions again, on a hand-driven clock and main executor.
#include <gtest/gtest.h>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/Application/PermissionStatusPoll.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

class PermissionStatusPollTest : public ::testing::Test {
protected:
    void tick(Clock::Duration elapsed)
    {
        clock.advance(elapsed);
        main.runUntilIdle();
    }

    ManualExecutor main;
    ManualClock clock;
    int refreshes = 0;
    std::unique_ptr<PermissionStatusPoll> poll =
        std::make_unique<PermissionStatusPoll>(main, clock, [this] { ++refreshes; });
};

TEST_F(PermissionStatusPollTest, ThePanesThatShowPermissionsReadThemAtOnceAndEveryTwoAndAHalfSeconds)
{
    poll->selectPane("general");
    poll->applicationBecameActive();
    tick(10s);
    EXPECT_EQ(refreshes, 0);

    poll->selectPane("dictation");
    EXPECT_EQ(refreshes, 1);
    tick(2400ms);
    EXPECT_EQ(refreshes, 1);
    tick(100ms);
    EXPECT_EQ(refreshes, 2);
    tick(2500ms);
    EXPECT_EQ(refreshes, 3);
    // Moving between two such panes keeps the one poll going.
    poll->selectPane("permissions");
    tick(2500ms);
    EXPECT_EQ(refreshes, 4);
    poll->settingsTabShown();
    poll->applicationBecameActive();
    EXPECT_EQ(refreshes, 6);

    poll->selectPane("");
    tick(10s);
    EXPECT_EQ(refreshes, 6);
    EXPECT_FALSE(poll->isPolling());
}

TEST_F(PermissionStatusPollTest, ATickAlreadyOnItsWayFindsThePollStoppedOrGone)
{
    poll->selectPane("meetings");
    clock.advance(2500ms);
    // The tick waits on the main executor while the pane changes.
    poll->selectPane("shortcuts");
    main.runUntilIdle();
    EXPECT_EQ(refreshes, 1);

    poll->selectPane("meetings");
    clock.advance(2500ms);
    poll.reset();
    main.runUntilIdle();
    EXPECT_EQ(refreshes, 2);
}

}  // namespace
}  // namespace tandrel
