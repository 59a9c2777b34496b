// The meeting library's kernels and sidebar model without a display: date texts, filters, the
// presentation and its day sections, the meta row, the split geometry and the sidebar's rows,
// selection and actions.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <unicode/timezone.h>

#include <memory>
#include <string>
#include <vector>

#include "Concurrency/ManualExecutor.hpp"
#include "DashboardTestSupport.hpp"
#include "TandrelApp/LibraryViews/LibraryHeaderIcon.hpp"
#include "TandrelApp/LibraryViews/MeetingCellMetaRow.hpp"
#include "TandrelApp/LibraryViews/MeetingFolderChoicesModel.hpp"
#include "TandrelApp/LibraryViews/MeetingLibraryPresentation.hpp"
#include "TandrelApp/LibraryViews/MeetingHistoryGrouping.hpp"
#include "TandrelApp/LibraryViews/MeetingLibrarySidebarModel.hpp"
#include "TandrelApp/LibraryViews/MeetingRowActionsModel.hpp"
#include "TandrelApp/LibraryViews/PreviousMeetingsModel.hpp"
#include "TandrelApp/LibraryViews/MeetingWorkspaceSplitGeometry.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"

namespace tandrel {
namespace {

QCoreApplication& libraryTestApplication()
{
    static int argc = 1;
    static char name[] = "TandrelAppLibraryViewsTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

const MeetingLibraryCalendar berlin{"Europe/Berlin", "en_US"};

Date utc(const char* text) { return *parseISO8601AllowingFraction(text); }

MeetingRecord meetingAt(std::int64_t id, const std::string& start, const std::string& title = "Meeting")
{
    MeetingRecord meeting = testing::meetingRow(id, title);
    meeting.startTime = start;
    return meeting;
}

std::vector<std::int64_t> idsOf(const std::vector<MeetingRecord>& meetings)
{
    std::vector<std::int64_t> ids;
    for (const MeetingRecord& meeting : meetings) {
        ids.push_back(meeting.id);
    }
    return ids;
}

TEST(MeetingBrowserLogic, ParsesExactlyTheFiveStoredForms)
{
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("Europe/Berlin"));
    struct Case {
        const char* text;
        std::optional<const char*> instant;  // in UTC
    };
    const std::vector<Case> cases{
        {"2024-05-06 09:10:11", "2024-05-06T09:10:11Z"},                // the database's form is UTC
        {"2024-05-06T09:10:11Z", "2024-05-06T09:10:11Z"},
        {"2024-05-06T09:10:11+02:00", "2024-05-06T07:10:11Z"},
        {"2024-05-06T09:10:11.123Z", "2024-05-06T09:10:11.123Z"},
        {"2024-05-06T09:10:11", "2024-05-06T07:10:11Z"},                // wall-clock time in Berlin (summer)
        {"2024-05-06T09:10:11.123456", "2024-05-06T07:10:11.123456Z"},
        {"2024-01-06T09:10:11", "2024-01-06T08:10:11Z"},                // winter
        {"2024-02-29 00:00:00", "2024-02-29T00:00:00Z"},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"2024-05-06", std::nullopt},
        {"2024-05-06T09:10", std::nullopt},
        {"2023-02-29 00:00:00", std::nullopt},
        {"2024-13-06 09:10:11", std::nullopt},
        {"2024-05-06 24:10:11", std::nullopt},
        {"2024-05-06 09:10:11.5", std::nullopt},
        {"2024-05-06T09:10:11.", std::nullopt},
        {" 2024-05-06 09:10:11", std::nullopt},
        {"2024-05-06T09:10:11 ", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Date> parsed = MeetingBrowserLogic::parseDate(c.text, *zone);
        if (!c.instant) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_NEAR(secondsSince1970(*parsed), secondsSince1970(utc(*c.instant)), 1e-3) << c.text;
    }
}

TEST(MeetingBrowserLogic, NaiveTextsFollowTheZoneCurrentAtTheParse)
{
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    setenv("TZ", "UTC", 1);
    const auto inUTC = MeetingBrowserLogic::parseDate("2024-05-06T09:10:11");
    setenv("TZ", "Asia/Tokyo", 1);
    const auto inTokyo = MeetingBrowserLogic::parseDate("2024-05-06T09:10:11");
    saved ? setenv("TZ", previous.c_str(), 1) : unsetenv("TZ");
    ASSERT_TRUE(inUTC && inTokyo);
    EXPECT_DOUBLE_EQ(secondsSince1970(*inUTC) - secondsSince1970(*inTokyo), 9 * 3600.0);
}

TEST(MeetingBrowserLogic, OffersFiltersByTheLibrarysAge)
{
    const Date now = utc("2026-12-17T10:00:00Z");
    struct Case {
        std::optional<int> daysOld;
        std::size_t offered;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, 1}, {0, 1}, {1, 2}, {2, 2}, {3, 3}, {8, 4}, {10, 4}, {15, 5}, {31, 6}, {400, 6}, {-3, 1}}) {
        const std::optional<Date> oldest =
            c.daysOld ? std::optional(*berlin.adding(UCAL_DATE, -*c.daysOld, now)) : std::nullopt;
        const auto filters = MeetingBrowserLogic::availableFilters(oldest, now, berlin);
        EXPECT_EQ(filters.size(), c.offered) << (c.daysOld ? *c.daysOld : -1000);
        EXPECT_EQ(filters.front(), MeetingBrowserFilter::all);
    }
    EXPECT_EQ(MeetingBrowserLogic::availableFilters(*berlin.adding(UCAL_DATE, -10, now), now, berlin),
              (std::vector{MeetingBrowserFilter::all, MeetingBrowserFilter::last2Days, MeetingBrowserFilter::lastWeek,
                           MeetingBrowserFilter::last2Weeks}));
}

TEST(MeetingLibraryPresentation, FiltersSortsAndKeepsInputOrderForEqualTimes)
{
    const Date now = utc("2026-12-17T09:00:00Z");  // 10:00 in Berlin
    const std::vector<MeetingRecord> meetings{
        meetingAt(1, "2026-12-15T09:00:00Z"),  // 10:00 two days ago: on the cut-off
        meetingAt(2, "2026-12-15T08:59:00Z"),  // 09:59 two days ago: before it
        meetingAt(3, "not a date"),
        meetingAt(4, "2026-12-17T08:00:00Z"),
        meetingAt(5, "2026-12-17T08:00:00Z"),  // same time as 4: stays after it both ways
        meetingAt(6, "2026-12-20T08:00:00Z"),  // in the future
    };
    const auto newest = MeetingLibraryPresentation::resolve(meetings, MeetingBrowserFilter::all, MeetingBrowserSort::newestFirst, now, berlin);
    EXPECT_EQ(idsOf(newest.visibleMeetings), (std::vector<std::int64_t>{6, 4, 5, 1, 2, 3}));
    const auto oldest = MeetingLibraryPresentation::resolve(meetings, MeetingBrowserFilter::all, MeetingBrowserSort::oldestFirst, now, berlin);
    EXPECT_EQ(idsOf(oldest.visibleMeetings), (std::vector<std::int64_t>{3, 2, 1, 4, 5, 6}));
    const auto recent = MeetingLibraryPresentation::resolve(meetings, MeetingBrowserFilter::last2Days, MeetingBrowserSort::newestFirst, now, berlin);
    EXPECT_EQ(idsOf(recent.visibleMeetings), (std::vector<std::int64_t>{6, 4, 5, 1})) << "undated and pre-cut-off meetings drop out";

    ASSERT_EQ(newest.sections.size(), 3u) << "the undated meeting is in no section";
    EXPECT_EQ(newest.sections[0].title, "Sunday, December 20") << "a future day gets its formatted title";
    EXPECT_EQ(newest.sections[1].title, "Today");
    EXPECT_EQ(idsOf(newest.sections[1].meetings), (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(newest.sections[2].title, "Tuesday, December 15");
    EXPECT_EQ(newest.sections[1].id, "1797462000.0") << "Berlin's midnight of 2026-12-17 with \".0\"";
    EXPECT_EQ(newest.availableFilters.size(), 2u) << "not yet two whole days old: all and last 2 days";

    const auto empty = MeetingLibraryPresentation::resolve({}, MeetingBrowserFilter::lastWeek, MeetingBrowserSort::newestFirst, now, berlin);
    EXPECT_TRUE(empty.visibleMeetings.empty());
    EXPECT_TRUE(empty.sections.empty());
    EXPECT_EQ(empty.availableFilters, std::vector{MeetingBrowserFilter::all});
}

TEST(MeetingLibraryPresentation, CutsDaysAtLocalMidnightAndTitlesYesterday)
{
    const Date now = utc("2026-12-17T11:00:00Z");
    const std::vector<MeetingRecord> meetings{
        meetingAt(1, "2026-12-16T22:59:00Z"),  // 23:59 yesterday in Berlin
        meetingAt(2, "2026-12-16T23:01:00Z"),  // 00:01 today
    };
    const auto presentation = MeetingLibraryPresentation::resolve(meetings, MeetingBrowserFilter::all, MeetingBrowserSort::oldestFirst, now, berlin);
    ASSERT_EQ(presentation.sections.size(), 2u);
    EXPECT_EQ(presentation.sections[0].title, "Yesterday");
    EXPECT_EQ(presentation.sections[1].title, "Today");
    const MeetingLibraryCalendar german{"Europe/Berlin", "de_DE"};
    const auto titled = MeetingLibraryGrouping::sections({{meetings[0], utc("2026-12-10T10:00:00Z")}}, now, german);
    EXPECT_EQ(titled.front().title, "Donnerstag, 10. Dezember") << "the locale arranges the day title";
}

TEST(MeetingLibraryPresentation, LastMonthTakesTheCalendarsClampedSubtraction)
{
    const Date now = utc("2026-03-31T10:00:00Z");
    const std::vector<MeetingRecord> meetings{meetingAt(1, "2026-02-28T11:00:00Z"), meetingAt(2, "2026-02-28T10:59:00Z"),
                                              meetingAt(3, "2025-12-01T10:00:00Z")};
    const auto presentation = MeetingLibraryPresentation::resolve(meetings, MeetingBrowserFilter::lastMonth, MeetingBrowserSort::newestFirst, now, berlin);
    EXPECT_EQ(idsOf(presentation.visibleMeetings), (std::vector<std::int64_t>{1})) << "31 March less a month is 28 February, same clock time";
    EXPECT_EQ(meetingLibrarySectionID(1714953600.0), "1714953600.0");
    EXPECT_EQ(meetingLibrarySectionID(1714953600.5), "1714953600.5");
}

TEST(MeetingCellMetaRow, ShowsOnlyThePresentGroups)
{
    struct Case {
        MeetingCellMetaRow::Input input;
        const char* spoken;
    };
    const std::vector<Case> cases{
        {{"2026-12-17T08:05:00Z", 59.6, "  Standup ", 2, true, std::nullopt}, "09:05 · 1m · Standup · 2 participants · Recording available"},
        {{"garbage", -3, "   ", 0, false, std::nullopt}, "0s"},
        {{"garbage", 3599.5, std::nullopt, 1, false, std::string("Today")}, "Today · 1h 0m · 1 participant"},
        {{"2026-12-17T08:05:00Z", 45, std::nullopt, 0, false, std::string()}, "09:05 · 45s"},
        {{"2026-12-17T08:05:00Z", std::numeric_limits<double>::quiet_NaN(), std::nullopt, 0, false, std::nullopt}, "09:05 · 0s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeetingCellMetaRow::make(c.input, berlin).spokenText(), c.spoken);
    }
    const auto row = MeetingCellMetaRow::make(cases[0].input, berlin);
    EXPECT_EQ(row.typeLabel, "Standup");
    EXPECT_EQ(row.participantCount, 2);
}

TEST(MeetingWorkspaceSplitGeometry, KeepsThePanesWithinTheirLimits)
{
    using Geometry = MeetingWorkspaceSplitGeometry;
    EXPECT_EQ(Geometry::maxSidebarWidth(1400, 1), 560);
    EXPECT_EQ(Geometry::maxSidebarWidth(1000, 1), 479);
    EXPECT_EQ(Geometry::maxSidebarWidth(700, 1), 280);
    EXPECT_EQ(Geometry::constrainedDividerPosition(100, 1400, 1), 280);
    EXPECT_EQ(Geometry::constrainedDividerPosition(900, 1400, 1), 560);
    EXPECT_EQ(Geometry::constrainedDividerPosition(400, 1400, 1), 400);

    EXPECT_FALSE(Geometry::resized(800, 1, 360, 360, false).laidOut) << "799 usable points: both panes empty";
    const auto panes = Geometry::resized(1201, 1, 300, 420, true);
    EXPECT_TRUE(panes.laidOut);
    EXPECT_EQ(panes.sidebarWidth, 420) << "a restored container comes back at the retained width";
    EXPECT_EQ(panes.detailX, 421);
    EXPECT_EQ(panes.detailWidth, 780);
    EXPECT_EQ(Geometry::resized(1201, 1, 200, 420, false).sidebarWidth, 420) << "narrower than the minimum: the retained width";
    EXPECT_EQ(Geometry::resized(1001, 1, 560, 560, false).sidebarWidth, 480) << "the detail keeps 520";

    EXPECT_FALSE(Geometry::reportsWidth(1400, 1, 360.4, 360)) << "less than half a point";
    EXPECT_TRUE(Geometry::reportsWidth(1400, 1, 360.5, 360));
    EXPECT_FALSE(Geometry::reportsWidth(700, 1, 400, 360)) << "not laid out in full";
}

TEST(LibraryHeaderIconShapes, DrawOnASixteenUnitGridOfTheShorterSide)
{
    const QRectF page = LibraryHeaderIconShapes::calendar(QRectF(0, 0, 16, 16)).boundingRect();
    EXPECT_DOUBLE_EQ(page.left(), 1.25);
    EXPECT_DOUBLE_EQ(page.right(), 14.75);
    EXPECT_DOUBLE_EQ(page.top(), 1.5);
    EXPECT_DOUBLE_EQ(page.bottom(), 14.5);
    const QPainterPath calendar = LibraryHeaderIconShapes::calendar(QRectF(0, 0, 16, 16));
    EXPECT_TRUE(calendar.contains(QPointF(8, 3))) << "the solid band at the top";
    EXPECT_FALSE(calendar.contains(QPointF(12, 12.5))) << "the empty field, cut out even-odd";
    EXPECT_TRUE(calendar.contains(QPointF(5, 9.5))) << "a day dot painted again inside the field";
    EXPECT_DOUBLE_EQ(LibraryHeaderIconShapes::sortLineWidth(16), 1.1);
    const QRectF wide = LibraryHeaderIconShapes::sort(QRectF(0, 0, 32, 16)).boundingRect();
    EXPECT_DOUBLE_EQ(wide.left(), 1.75);
    EXPECT_DOUBLE_EQ(wide.right(), 14.25) << "a 32 by 16 rectangle: the glyph takes the left half";
}

TEST(MeetingsViewLayoutState, StoresADraggedWidthOnALaterTurnAndNotifiesOnlyOnChange)
{
    libraryTestApplication();
    MeetingsViewLayoutState layout;
    QSignalSpy widths(&layout, &MeetingsViewLayoutState::sidebarWidthChanged);
    QSignalSpy filters(&layout, &MeetingsViewLayoutState::libraryFilterChanged);
    layout.setLibraryFilter(MeetingBrowserFilter::all);
    EXPECT_EQ(filters.count(), 0) << "the same value does not notify";

    layout.dragDivider(100, 1400);
    EXPECT_EQ(layout.sidebarWidth(), 360) << "never written in the middle of a layout";
    ASSERT_TRUE(widths.wait(5000));
    EXPECT_EQ(layout.sidebarWidth(), 280) << "dragged to 100 stops at 280";
    EXPECT_EQ(layout.sidebarPaneWidth(1400), 280);
    EXPECT_EQ(layout.sidebarPaneWidth(700), 0) << "too narrow for both panes";
}

struct SidebarFixture {
    SidebarFixture() { libraryTestApplication(); }
    ManualExecutor main;
    AppState state{main};
    MeetingsViewLayoutState layout;
    testing::RecordedLibraryActions actions{state};
    Date now = utc("2026-12-17T11:00:00Z");
    MeetingLibrarySidebarModel model{state, layout, actions, [this] { return now; }, [] { return berlin; }};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

    std::vector<std::string> column(int role) const
    {
        std::vector<std::string> values;
        for (int row = 0; row < model.rowCount(); ++row) {
            values.push_back(model.data(model.index(row), role).toString().toStdString());
        }
        return values;
    }
};

TEST(MeetingLibrarySidebarModel, ListsDaysWithUndatedMeetingsLastUnderEarlierInBothOrders)
{
    SidebarFixture f;
    MeetingRecord recording = meetingAt(4, "2026-12-17T10:30:00Z", "Live");
    recording.status = MeetingStatus::recording;
    f.state.setMeetingRows({meetingAt(1, "2026-12-17T09:00:00Z", "Weekly sync"), meetingAt(2, "2026-12-16T09:00:00Z", "Retro"),
                            meetingAt(3, "someday", "Imported"), recording});
    EXPECT_EQ(f.column(MeetingRowListModel::titleRole), (std::vector<std::string>{"Live", "Weekly sync", "Retro", "Imported"}));
    EXPECT_EQ(f.column(MeetingRowListModel::sectionTitleRole), (std::vector<std::string>{"Today", "Today", "Yesterday", "Earlier"}));
    EXPECT_EQ(f.column(MeetingRowListModel::selectedRole), (std::vector<std::string>{"true", "false", "false", "false"}))
        << "with nothing selected the first row looks selected";
    EXPECT_FALSE(f.state.selectedMeetingID());
    EXPECT_EQ(f.column(MeetingRowListModel::canDeleteRole), (std::vector<std::string>{"false", "true", "true", "true"}));
    EXPECT_EQ(f.column(MeetingRowListModel::showsRecordingRole), (std::vector<std::string>{"true", "false", "false", "false"}));

    f.model.chooseSort(QStringLiteral("oldestFirst"));
    EXPECT_EQ(f.column(MeetingRowListModel::titleRole), (std::vector<std::string>{"Retro", "Weekly sync", "Live", "Imported"}));
    EXPECT_TRUE(f.actions.calls.empty()) << "changing the sort never changes the selection";
}

TEST(MeetingLibrarySidebarModel, KeepsTheOpenMeetingVisible)
{
    SidebarFixture f;
    f.now = utc("2026-12-17T11:00:00Z");
    f.state.setMeetingRows({meetingAt(1, "2026-12-17T09:00:00Z"), meetingAt(2, "2026-12-16T09:00:00Z"), meetingAt(3, "2026-12-07T09:00:00Z")});
    EXPECT_EQ(f.model.availableFilters(), (QStringList{"all", "last2Days", "lastWeek", "last2Weeks"})) << "ten days old";

    // A filter that hides the open meeting opens the first visible one.
    f.state.setSelectedMeetingID(3);
    f.model.chooseFilter(QStringLiteral("lastWeek"));
    EXPECT_EQ(f.actions.calls, std::vector<std::string>{"open:1"});
    f.model.chooseSort(QStringLiteral("oldestFirst"));
    EXPECT_EQ(f.column(MeetingRowListModel::meetingIDRole), (std::vector<std::string>{"2", "1"}));

    // Coming on screen with the open meeting hidden shows everything and keeps it open.
    f.state.setSelectedMeetingID(3);
    f.actions.calls.clear();
    f.model.appeared();
    EXPECT_EQ(f.layout.libraryFilter(), MeetingBrowserFilter::all);
    EXPECT_TRUE(f.actions.calls.empty());

    // A selected id that names no meeting: the first visible one opens.
    f.state.setSelectedMeetingID(99);
    f.model.appeared();
    EXPECT_EQ(f.actions.calls, std::vector<std::string>{"open:3"});

    // A filter under which nothing is visible: the placeholder, and the open meeting stays.
    f.now = utc("2027-06-01T11:00:00Z");
    f.actions.calls.clear();
    f.model.chooseFilter(QStringLiteral("last2Days"));
    EXPECT_TRUE(f.model.isEmpty());
    EXPECT_TRUE(f.actions.calls.empty());
    EXPECT_EQ(f.state.selectedMeetingID(), 3);
}

TEST(MeetingRowActionsModel, RowActionsReachTheControllerAndDeleteIsConfirmedFirst)
{
    SidebarFixture f;
    MeetingRecord weekly = meetingAt(1, "2026-12-17T09:00:00Z", "Weekly sync");
    weekly.savedRecordingPath = "/home/u/rec/weekly.m4a";
    MeetingRecord live = meetingAt(2, "2026-12-17T10:00:00Z", "Live");
    live.status = MeetingStatus::recording;
    f.state.setMeetingRows({weekly, live});
    MeetingRowActionsModel rowActions(f.state, f.actions);
    EXPECT_EQ(rowActions.deleteConfirmationTitle(1), QStringLiteral("Delete \u201CWeekly sync\u201D?"));
    EXPECT_TRUE(f.actions.calls.empty()) << "asking deletes nothing";
    rowActions.moveToFolder(1, 7);
    rowActions.moveToFolder(1, -1);
    rowActions.createFolderAndMove(1, QStringLiteral("  Clients \n"));
    rowActions.createFolderAndMove(1, QStringLiteral(" \n "));
    rowActions.revealRecording(1);
    rowActions.revealRecording(2);
    rowActions.deleteMeeting(2);
    rowActions.deleteMeeting(1);
    rowActions.deleteMeeting(99);
    rowActions.open(2);
    EXPECT_EQ(f.actions.calls, (std::vector<std::string>{"move:1:7", "move:1:none", "newFolder:1:Clients",
                                                        "reveal:/home/u/rec/weekly.m4a", "delete:1", "open:2"}));
}

struct PreviousMeetingsFixture {
    PreviousMeetingsFixture() { libraryTestApplication(); }
    ManualExecutor main;
    AppState state{main};
    testing::RecordedLibraryActions actions{state};
    bool calendarReadable = false;
    bool modelInstalled = false;
    PreviousMeetingsModel model{state, actions,
                                {[] { return utc("2026-12-17T11:00:00Z"); }, [] { return berlin; },
                                 [this] { return calendarReadable; }, [this] { return modelInstalled; }}};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

    std::vector<std::string> column(int role) const
    {
        std::vector<std::string> values;
        for (int row = 0; row < model.rowCount(); ++row) {
            values.push_back(model.data(model.index(row), role).toString().toStdString());
        }
        return values;
    }
};

TEST(PreviousMeetingsModel, ListsDaysNewestFirstWithUndatedLastAndLeavesOutTheRecording)
{
    PreviousMeetingsFixture f;
    MeetingRecord live = meetingAt(5, "2026-12-17T10:30:00Z", "Live");
    live.status = MeetingStatus::recording;
    f.state.setMeetingRows({meetingAt(1, "garbage", "Imported"), meetingAt(2, "2026-12-16T22:59:00Z", "Late"),
                            meetingAt(3, "2026-12-16T23:01:00Z", "Early"), meetingAt(4, "2026-12-16T23:01:00Z", "Same time"),
                            meetingAt(6, "2026-12-14T09:00:00Z", "Old"), live});
    EXPECT_EQ(f.column(MeetingRowListModel::titleRole),
              (std::vector<std::string>{"Early", "Same time", "Late", "Old", "Imported"}));
    EXPECT_EQ(f.column(MeetingRowListModel::sectionTitleRole),
              (std::vector<std::string>{"Today", "Today", "Yesterday", "Monday, December 14", "Earlier"}));
    EXPECT_EQ(f.column(MeetingRowListModel::sectionIDRole).back(), "undated");
    EXPECT_TRUE(f.model.showsHeading());
    EXPECT_FALSE(f.model.showsConnectHero());
    EXPECT_TRUE(f.model.isFirstSection(QString::fromStdString(f.column(MeetingRowListModel::sectionIDRole).front())));
    EXPECT_EQ(MeetingHistoryGrouping::title(utc("2026-12-15T12:00:00Z"), utc("2026-12-17T11:00:00Z"), berlin),
              "Tuesday, December 15");

    f.state.setMeetingRows({live});
    EXPECT_TRUE(f.model.isEmpty()) << "the recording meeting is not listed";
    EXPECT_FALSE(f.model.showsConnectHero()) << "but it hides the card";
    EXPECT_EQ(f.model.emptyTitle(), QStringLiteral("No meetings yet"));
}

TEST(PreviousMeetingsModel, ANewUserSeesTheConnectCardWhoseStepsOpenTheSettings)
{
    PreviousMeetingsFixture f;
    EXPECT_TRUE(f.model.showsConnectHero());
    EXPECT_FALSE(f.model.languageModelInstalled());
    f.model.connectCalendars();
    EXPECT_EQ(f.state.pendingSettingsPane(), std::optional<std::string>("calendar"));
    EXPECT_EQ(f.state.selectedTab(), DashboardTab::settings);
    f.model.downloadModel();
    EXPECT_EQ(f.state.pendingSettingsPane(), std::optional<std::string>("models"));

    f.calendarReadable = true;
    f.modelInstalled = true;
    f.model.refresh();
    EXPECT_FALSE(f.model.showsConnectHero()) << "a readable calendar folder counts as full access";
    EXPECT_TRUE(f.model.languageModelInstalled());
    f.state.setFolders({{5, "Clients", ""}});
    f.state.setSelectedFolderID(5);
    EXPECT_EQ(f.model.emptyTitle(), QStringLiteral("No meetings in this folder"));
    EXPECT_EQ(f.model.emptySymbol(), QStringLiteral("folder"));
    EXPECT_FALSE(f.model.showsHeading());
}

TEST(PreviousMeetingsModel, TakesADropOnlyWhenItsFirstFileWillBeImported)
{
    PreviousMeetingsFixture f;
    struct Case {
        QList<QUrl> urls;
        bool taken;
    };
    const std::vector<Case> cases{
        {{QUrl::fromLocalFile("/tmp/Talk.MP3")}, true},
        {{QUrl::fromLocalFile("/tmp/a.wav"), QUrl::fromLocalFile("/tmp/b.wav")}, true},
        {{QUrl::fromLocalFile("/tmp/notes.txt"), QUrl::fromLocalFile("/tmp/b.wav")}, false},
        {{QUrl::fromLocalFile("/tmp/folder")}, false},
        {{QUrl(QStringLiteral("https://example.com/talk.mp3"))}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.model.acceptsDrop(c.urls), c.taken);
        EXPECT_EQ(f.model.importDrop(c.urls), c.taken);
    }
    EXPECT_EQ(f.actions.calls, (std::vector<std::string>{"import:/tmp/Talk.MP3", "import:/tmp/a.wav"}))
        << "only the first file of a taken drop is imported";
}

TEST(MeetingLibrarySidebarModel, ChangesRowByRow)
{
    SidebarFixture f;
    f.state.setMeetingRows({meetingAt(1, "2026-12-17T09:00:00Z"), meetingAt(2, "2026-12-16T09:00:00Z")});
    QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    f.state.setMeetingRows({meetingAt(3, "2026-12-17T10:00:00Z"), meetingAt(1, "2026-12-17T09:00:00Z"), meetingAt(2, "2026-12-16T09:00:00Z")});
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.front().at(1).toInt(), 0);
    EXPECT_EQ(inserted.front().at(2).toInt(), 0);
    EXPECT_EQ(changed.count(), 1) << "the old first row lost its look of selection";

    MeetingFolderChoicesModel folders(f.state);
    QAbstractItemModelTester folderTester(&folders, QAbstractItemModelTester::FailureReportingMode::Fatal);
    f.state.setFolders({{5, "Clients", ""}, {6, "Team", ""}});
    EXPECT_EQ(folders.count(), 2);
    EXPECT_EQ(folders.data(folders.index(1), MeetingFolderChoicesModel::nameRole).toString(), QStringLiteral("Team"));
}

}  // namespace
}  // namespace tandrel
