#include <gtest/gtest.h>

#include "TandrelApp/AppShell/DatabaseRecoveryProjection.hpp"
#include "TandrelApp/AppShell/StatusBarMenuBuilder.hpp"

namespace tandrel {
namespace {

TEST(StatusBarMenuTest, RecentDictationsAreTruncatedAndCarryTheirFullText)
{
    StatusBarMenuInputs inputs;
    inputs.displayName = "Velloro";
    inputs.version = "1.0";
    const std::string longText = "word " + std::string(60, 'x');
    inputs.recentDictations = {"  hello \n  world  ", longText};
    for (int index = 0; index < 12; ++index) {
        inputs.recentDictations.push_back("note");
    }
    const auto menu = buildStatusBarMenu(inputs);
    const StatusBarMenuEntry& recent = menu[3];
    ASSERT_EQ(recent.title, "Recent Dictations");
    ASSERT_EQ(recent.submenu.size(), 10u);
    EXPECT_EQ(recent.submenu[0].title, "hello world");
    EXPECT_EQ(recent.submenu[0].payload, "  hello \n  world  ");
    EXPECT_EQ(recent.submenu[1].title, "word " + std::string(46, 'x') + "...");
    EXPECT_EQ(recent.submenu[1].action, StatusBarAction::copyRecentDictation);
}

TEST(StatusBarMenuTest, ALocalAPIThatCannotListenIsShownBeforeTheSettings)
{
    StatusBarMenuInputs inputs;
    inputs.displayName = "Velloro";
    EXPECT_EQ(buildStatusBarMenu(inputs)[5].title, "Settings\u2026");
    inputs.localAPIProblem = "Local API: port 8737 is in use by pid 42; retrying";
    const auto menu = buildStatusBarMenu(inputs);
    EXPECT_EQ(menu[5].title, "Local API: port 8737 is in use by pid 42; retrying");
    EXPECT_FALSE(menu[5].enabled);
    EXPECT_EQ(menu[6].title, "Settings\u2026");
}

TEST(StatusBarMenuTest, TimeUntilAndTruncationFollowTheirRules)
{
    EXPECT_EQ(formatTimeUntil(25), "25m");
    EXPECT_EQ(formatTimeUntil(60), "1h");
    EXPECT_EQ(formatTimeUntil(65), "1h 5m");
    EXPECT_EQ(truncateForMenu(std::string(50, 'a') + "     b" + std::string(10, 'c'), 54),
              std::string(50, 'a') + "...");
}

TEST(DatabaseRecoveryProjectionTest, EachAvailabilityHasItsTexts)
{
    const auto checking = DatabaseRecoveryProjection::forAvailability(DatabaseAvailabilityState::checking());
    EXPECT_TRUE(checking.isPresented);
    EXPECT_FALSE(checking.retryEnabled);
    EXPECT_EQ(checking.retryTitle, "Checking\u2026");
    EXPECT_EQ(checking.accessibilityValue, "Checking library");

    const auto available = DatabaseRecoveryProjection::forAvailability(DatabaseAvailabilityState::available());
    EXPECT_FALSE(available.isPresented);
    EXPECT_EQ(available.title, "Library ready");
    EXPECT_EQ(available.retryHelp(), "Velloro is checking the local library");

    for (DatabaseUnavailableReasonCode reason : allDatabaseUnavailableReasonCodeCases) {
        const auto projection = DatabaseRecoveryProjection::forAvailability(DatabaseAvailabilityState::unavailable(reason));
        EXPECT_EQ(projection.title, "Your library needs attention");
        EXPECT_TRUE(projection.retryEnabled);
        EXPECT_EQ(projection.retryHelp(), "Verify the local library again");
        EXPECT_EQ(projection.message.rfind("This library was created by a newer version", 0) == 0,
                  reason == DatabaseUnavailableReasonCode::newerAppRequired);
    }
}

}  // namespace
}  // namespace tandrel
