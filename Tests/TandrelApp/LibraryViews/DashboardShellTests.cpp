// The main window's shell without a display: the back history, the layout rules, the reactions
// to the application state, and the rail.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <string>
#include <vector>

#include "Concurrency/ManualExecutor.hpp"
#include "DashboardTestSupport.hpp"
#include "TandrelApp/LibraryViews/DashboardRailModel.hpp"
#include "TandrelApp/LibraryViews/DashboardShellModel.hpp"
#include "TandrelApp/LibraryViews/NavigationHistoryStack.hpp"

namespace tandrel {
namespace {

using testing::RecordedDashboardActions;

QCoreApplication& shellTestApplication()
{
    static int argc = 1;
    static char name[] = "TandrelAppLibraryViewsTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

TEST(NavigationHistoryStack, RecordsReplacesBoundsAndStepsBack)
{
    NavigationHistoryStack<int> history(50);
    EXPECT_EQ(history.stepBack(), nullptr) << "nothing to go back to";
    history.record(1, true);
    EXPECT_EQ(history.index(), 0) << "an empty history appends whatever replacingCurrent says";
    history.record(1, false);
    EXPECT_EQ(history.entries(), std::vector<int>({1})) << "the current entry again changes nothing";
    history.record(2, false);
    history.record(3, true);
    EXPECT_EQ(history.entries(), std::vector<int>({1, 3}));
    history.record(4, false);
    ASSERT_NE(history.stepBack(), nullptr);
    ASSERT_NE(history.stepBack(), nullptr);
    EXPECT_EQ(*history.current(), 1);
    EXPECT_EQ(history.stepBack(), nullptr);
    history.record(5, false);
    EXPECT_EQ(history.entries(), std::vector<int>({1, 5})) << "a visit after back steps drops the newer entries";

    NavigationHistoryStack<int> bounded(50);
    for (int place = 1; place <= 51; ++place) {
        bounded.record(place, false);
    }
    EXPECT_EQ(bounded.entries().size(), 50u);
    EXPECT_EQ(bounded.entries().front(), 2) << "the 51st destination drops the oldest";
    EXPECT_EQ(bounded.index(), 49);
}

TEST(DashboardShellLayout, RoutesTheDetailAndPlacesTheFloatingControls)
{
    struct Case {
        const char* name;
        DashboardShellInputs inputs;
        DashboardDetailRoute route;
        bool rail;
        bool capture;
        bool searchOverlay;
        std::optional<DashboardBackRoute> back;
        int padding;
    };
    const auto in = [](auto&& edit) {
        DashboardShellInputs inputs;
        inputs.libraryAvailable = true;
        edit(inputs);
        return inputs;
    };
    const Case cases[] = {
        {"meetings home", in([](auto&) {}), DashboardDetailRoute::meetings, true, true, false, std::nullopt, 80},
        {"library unavailable", in([](auto& i) { i.libraryAvailable = false; }), DashboardDetailRoute::databaseRecovery,
         false, false, false, std::nullopt, 0},
        {"dictations", in([](auto& i) { i.selectedTab = DashboardTab::dictations; }), DashboardDetailRoute::dictations,
         false, false, false, std::nullopt, 0},
        {"settings", in([](auto& i) { i.selectedTab = DashboardTab::settings; }), DashboardDetailRoute::settings, false,
         true, false, std::nullopt, 360},
        {"search field shown", in([](auto& i) { i.isSearchFieldPresented = true; }), DashboardDetailRoute::searchResults,
         true, true, true, std::nullopt, 80},
        {"meeting opened from the results", in([](auto& i) {
             i.queryNonEmpty = true;
             i.documentMeetingID = 7;
         }),
         DashboardDetailRoute::searchDocument, true, false, false, DashboardBackRoute::searchResults, 80},
        {"scheduled preview under a query", in([](auto& i) {
             i.queryNonEmpty = true;
             i.hasScheduledPreview = true;
         }),
         DashboardDetailRoute::searchResults, true, true, true, DashboardBackRoute::scheduledPreview, 80},
        {"the recording meeting's document", in([](auto& i) {
             i.documentMeetingID = 3;
             i.selectedMeetingStatus = MeetingStatus::recording;
             i.isShowingActiveRecordingDocument = true;
         }),
         DashboardDetailRoute::meetings, true, true, false, DashboardBackRoute::activeRecording, 80},
        {"a failed meeting's document", in([](auto& i) {
             i.documentMeetingID = 3;
             i.selectedMeetingStatus = MeetingStatus::failed;
         }),
         DashboardDetailRoute::meetings, true, false, false, std::nullopt, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DashboardShellLayout layout = DashboardShellLayout::compute(c.inputs);
        EXPECT_EQ(layout.detailRoute, c.route);
        EXPECT_EQ(layout.showsDashboardRail, c.rail);
        EXPECT_EQ(layout.showsCaptureActions, c.capture);
        EXPECT_EQ(layout.showsSearchOverlay, c.searchOverlay);
        EXPECT_EQ(layout.backRoute, c.back);
        EXPECT_EQ(layout.contentLeadingPadding, c.padding);
    }
    EXPECT_EQ(backButtonTitle(DashboardBackRoute::searchResults), "Back to Search");
    EXPECT_EQ(backButtonTitle(DashboardBackRoute::activeRecording), "Back");
}

// A shell over a state whose library is open on the meetings home.
struct ShellFixture {
    ShellFixture()
    {
        shellTestApplication();
        state.setDatabaseAvailability(DatabaseAvailabilityState::available());
        state.setSelectedTab(DashboardTab::meetings);
        state.setMeetingsNavigationState(MeetingsNavigationState::browser());
    }
    std::vector<NavigationDestination> entries() const { return shell.history().entries(); }

    ManualExecutor main;
    AppState state{main};
    RecordedDashboardActions actions{state};
    DashboardShellModel shell{state, actions, main};
};

TEST(DashboardShellModel, RecordsWhereTheUserGoesAndStepsBackThroughIt)
{
    ShellFixture f;
    EXPECT_EQ(f.entries(), std::vector({NavigationDestination::meetingsHome()})) << "the first place is recorded";

    // Typing a query letter by letter refines one search entry.
    for (const char* typed : {"t", "te", "tea"}) {
        f.actions.performSearch(typed);
    }
    EXPECT_EQ(f.entries(), std::vector({NavigationDestination::meetingsHome(), NavigationDestination::search("tea")}));
    f.actions.clearSearch();
    EXPECT_EQ(f.entries().size(), 3u) << "clearing the query returns to the home, a new entry";

    f.actions.showMeetingDocument(7);
    f.shell.goBackInHistory();
    EXPECT_EQ(f.state.meetingsNavigationState(), MeetingsNavigationState::browser());
    EXPECT_EQ(f.shell.history().index(), 2);
    f.shell.goBackInHistory();
    EXPECT_EQ(f.state.searchQuery(), "tea") << "a step back to a search searches again";
    EXPECT_TRUE(f.shell.isSearchFieldPresented());
    EXPECT_EQ(f.shell.detailRoute(), QStringLiteral("searchResults"));

    f.state.setSelectedTab(DashboardTab::dictations);
    EXPECT_EQ(f.shell.history().index(), 1) << "the dictations tab leaves no trace";
}

TEST(DashboardShellModel, ReactsToTabsAvailabilityAndFocusRequests)
{
    ShellFixture f;
    f.shell.railAction(QStringLiteral("dashboard.searchButton"));
    EXPECT_TRUE(f.shell.isSearchFieldPresented()) << "the field shows at once";
    EXPECT_FALSE(f.state.focusSearchField());
    f.main.runUntilIdle();
    EXPECT_TRUE(f.state.focusSearchField()) << "and is asked for focus on the next turn";

    f.actions.performSearch("budget");
    f.state.setSelectedTab(DashboardTab::templates);
    EXPECT_FALSE(f.shell.isSearchFieldPresented());
    EXPECT_EQ(f.state.searchQuery(), "") << "the templates tab ends the search";

    f.state.openSettings();
    f.state.setDatabaseAvailability(DatabaseAvailabilityState::checking());
    EXPECT_EQ(f.state.selectedTab(), DashboardTab::templates) << "losing the library leaves settings";
    EXPECT_EQ(f.shell.detailRoute(), QStringLiteral("databaseRecovery"));
    EXPECT_FALSE(f.shell.showsDashboardRail());
}

TEST(DashboardShellModel, TheBackButtonLeavesTheResultsThePreviewOrTheRecording)
{
    ShellFixture f;
    f.actions.performSearch("team meeting");
    f.actions.showMeetingDocument(4);
    EXPECT_EQ(f.shell.backButtonTitle(), QStringLiteral("Back to Search"));
    f.shell.performBack();
    EXPECT_EQ(f.state.meetingsNavigationState(), MeetingsNavigationState::browser());
    EXPECT_EQ(f.state.searchQuery(), "team meeting") << "the results show again";
    EXPECT_EQ(f.shell.detailRoute(), QStringLiteral("searchResults"));

    // The recording meeting's document reached first: back goes to the library.
    ShellFixture g;
    g.actions.libraryMeeting = testing::meetingRow(9, "Live", MeetingStatus::recording);
    g.state.setMeetingsNavigationState(MeetingsNavigationState::document(9));
    EXPECT_EQ(g.shell.backRoute(), QStringLiteral("activeRecording"));
    const auto reads = std::count(g.actions.calls.begin(), g.actions.calls.end(), "meeting:9");
    g.state.setIsMeetingRecording(true);
    EXPECT_EQ(std::count(g.actions.calls.begin(), g.actions.calls.end(), "meeting:9"), reads)
        << "the document's meeting is read when the document changes, not on every change";
    g.shell.performBack();
    EXPECT_EQ(g.state.meetingsNavigationState(), MeetingsNavigationState::browser())
        << "with history, back steps to the home it came from";
}

TEST(DashboardRail, HighlightsOneMeetingsPlaceAndShowsTheActiveRecording)
{
    using Kind = MeetingsNavigationState::Kind;
    const auto highlighted = [](const DashboardRailInputs& inputs) {
        std::vector<std::string> names;
        for (const DashboardRailButton& button : dashboardRailButtons(inputs)) {
            if (button.highlighted) {
                names.emplace_back(button.identifier);
            }
        }
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(highlighted({}), Names{"dashboard.homeButton"});
    EXPECT_EQ(highlighted({.navigation = Kind::document, .selectedMeetingStatus = std::nullopt}),
              Names{"dashboard.meetingsButton"})
        << "a document without a selected meeting";
    EXPECT_EQ(highlighted({.navigation = Kind::document, .selectedMeetingStatus = MeetingStatus::recording}),
              Names{"dashboard.activeRecordingButton"});
    EXPECT_EQ(highlighted({.searching = true, .navigation = Kind::library, .selectedMeetingStatus = std::nullopt}),
              Names{"dashboard.searchButton"});
    EXPECT_EQ(highlighted({.selectedTab = DashboardTab::templates, .navigation = Kind::document,
                           .selectedMeetingStatus = MeetingStatus::recording}),
              (Names{"dashboard.activeRecordingButton", "dashboard.templatesButton"}));
    EXPECT_EQ(dashboardRailButtons({}).front().identifier, "dashboard.homeButton") << "no recording: Home leads";

    ShellFixture f;
    DashboardRailModel rail(f.state, f.shell);
    QAbstractItemModelTester tester(&rail, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(rail.rowCount(), 7);
    f.state.setIsMeetingRecording(true);
    ASSERT_EQ(rail.rowCount(), 8);
    EXPECT_EQ(rail.data(rail.index(0), DashboardRailModel::helpRole), QStringLiteral("Open active recording"));
    EXPECT_EQ(rail.data(rail.index(7), DashboardRailModel::groupPositionRole), 2);
    f.shell.railAction(QStringLiteral("dashboard.meetingsButton"));
    EXPECT_TRUE(rail.data(rail.index(2), DashboardRailModel::highlightedRole).toBool());
    f.state.setIsMeetingRecording(false);
    EXPECT_EQ(rail.rowCount(), 7);
}

}  // namespace
}  // namespace tandrel
