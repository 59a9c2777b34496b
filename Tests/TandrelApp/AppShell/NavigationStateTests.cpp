#include <gtest/gtest.h>

#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/AppState.hpp"

namespace tandrel {
namespace {

MeetingRecord navigationMeeting(std::int64_t id)
{
    MeetingRecord record{};
    record.id = id;
    return record;
}

TEST(NavigationValuesTest, DashboardTabRawValuesAreExact)
{
    EXPECT_EQ(fromRawValue<DashboardTab>("import"), DashboardTab::importAudio);
    EXPECT_EQ(fromRawValue<DashboardTab>("importAudio"), std::nullopt);
    EXPECT_EQ(fromRawValue<DashboardTab>("Meetings"), std::nullopt);
    for (DashboardTab tab : allDashboardTabCases) {
        EXPECT_EQ(fromRawValue<DashboardTab>(rawValue(tab)), tab);
    }
}

TEST(NavigationValuesTest, DocumentStatesCompareByMeeting)
{
    EXPECT_EQ(MeetingsNavigationState::document(7), MeetingsNavigationState::document(7));
    EXPECT_NE(MeetingsNavigationState::document(7), MeetingsNavigationState::document(8));
    EXPECT_NE(MeetingsNavigationState::document(7), MeetingsNavigationState::browser());
}

TEST(SettingsTabMemoryTest, OpenTwiceThenCloseReturnsToTheFirstTab)
{
    ManualExecutor main;
    AppState state{main};
    state.setSelectedTab(DashboardTab::dictations);
    state.openSettings();
    state.openSettings();
    EXPECT_EQ(state.selectedTab(), DashboardTab::settings);
    state.closeSettings();
    EXPECT_EQ(state.selectedTab(), DashboardTab::dictations);
}

TEST(SettingsTabMemoryTest, CloseOutsideSettingsDoesNothingAndDirectSettingsReturnsToMeetings)
{
    ManualExecutor main;
    AppState state{main};
    state.setSelectedTab(DashboardTab::templates);
    state.closeSettings();
    EXPECT_EQ(state.selectedTab(), DashboardTab::templates);

    AppState fresh{main};
    fresh.setSelectedTab(DashboardTab::settings);
    fresh.closeSettings();
    EXPECT_EQ(fresh.selectedTab(), DashboardTab::meetings);
}

TEST(CurrentNavigationDestinationTest, FollowsTheFirstMatchingRule)
{
    struct Case {
        bool available;
        DashboardTab tab;
        std::string query;
        MeetingsNavigationState navigation;
        std::optional<NavigationDestination> expected;
    };
    const std::vector<Case> cases = {
        {false, DashboardTab::settings, "q", MeetingsNavigationState::browser(), std::nullopt},
        {true, DashboardTab::settings, "q", MeetingsNavigationState::browser(), NavigationDestination::settings()},
        {true, DashboardTab::dictations, "q", MeetingsNavigationState::browser(), NavigationDestination::search("q")},
        {true, DashboardTab::dictations, "", MeetingsNavigationState::browser(), std::nullopt},
        {true, DashboardTab::meetings, "", MeetingsNavigationState::document(3), NavigationDestination::meetingDocument(3)},
        {true, DashboardTab::meetings, "", MeetingsNavigationState::browser(), NavigationDestination::meetingsHome()},
        {true, DashboardTab::meetings, "", MeetingsNavigationState::library(), NavigationDestination::meetingsLibrary()},
        {true, DashboardTab::meetings, "", MeetingsNavigationState::people(), NavigationDestination::people()},
        {true, DashboardTab::about, "", MeetingsNavigationState::people(), std::nullopt},
    };
    ManualExecutor main;
    for (const Case& c : cases) {
        AppState state{main};
        if (c.available) {
            state.setDatabaseAvailability(DatabaseAvailabilityState::available());
        }
        state.setSelectedTab(c.tab);
        state.setSearchQuery(c.query);
        state.setMeetingsNavigationState(c.navigation);
        EXPECT_EQ(state.currentNavigationDestination(), c.expected) << rawValue(c.tab) << " '" << c.query << "'";
    }
}

TEST(SelectedMeetingTest, ComesFromTheRowsThenTheSelectedRecordNeverFromSearch)
{
    ManualExecutor main;
    AppState state{main};
    EXPECT_EQ(state.selectedMeeting(), std::nullopt);

    state.setMeetingRows({navigationMeeting(1), navigationMeeting(2)});
    state.setSelectedMeetingID(2);
    ASSERT_TRUE(state.selectedMeeting());
    EXPECT_EQ(state.selectedMeeting()->id, 2);

    state.setSelectedMeetingRecord(navigationMeeting(9));
    state.setSelectedMeetingID(9);
    ASSERT_TRUE(state.selectedMeeting());
    EXPECT_EQ(state.selectedMeeting()->id, 9);

    state.setSearchResultMeetings({navigationMeeting(5)});
    state.setSelectedMeetingID(5);
    EXPECT_EQ(state.selectedMeeting(), std::nullopt);
}

}  // namespace
}  // namespace tandrel
