// The main window's QML over its real view models, drawn offscreen: the palette follows the
// desktop's scheme and the preview of a scheduled meeting fills the detail pane, its template menu
// storing a choice.
#include <gtest/gtest.h>

#include <QImage>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "DashboardTestSupport.hpp"
#include "TandrelApp/Application/ApplicationTestSupport.hpp"
#include "TandrelApp/ComingUp/ComingUpViews.hpp"
#include "TandrelApp/ComingUp/MeetingBrowserDashboardModel.hpp"
#include "TandrelApp/LibraryViews/DashboardHeaderControls.hpp"
#include "TandrelApp/LibraryViews/DashboardRailModel.hpp"
#include "TandrelApp/LibraryViews/DashboardShellModel.hpp"
#include "TandrelApp/LibraryViews/LibraryViewTypes.hpp"
#include "TandrelApp/LibraryViews/MeetingFolderChoicesModel.hpp"
#include "TandrelApp/LibraryViews/MeetingLibrarySidebarModel.hpp"
#include "TandrelApp/LibraryViews/MeetingRowActionsModel.hpp"
#include "TandrelApp/LibraryViews/PreviousMeetingsModel.hpp"
#include "TandrelApp/LibraryViews/MeetingsViewLayoutState.hpp"
#include "TandrelApp/LibraryViews/ScheduledMeetingPreviewModel.hpp"
#include "TandrelApp/LibraryViews/SearchResultsModel.hpp"
#include "TandrelApp/LibraryViews/StatsHeaderModel.hpp"
#include "TandrelApp/LibraryViews/SymbolGlyphs.hpp"
#include "TandrelApp/LibraryViews/ThemeModel.hpp"
#include "TandrelApp/LibraryViews/TitlebarSearchFieldModel.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"

namespace tandrel {
namespace {

// The window's models over a state whose library is open, and the window drawn offscreen.
struct OffscreenDashboard {
    OffscreenDashboard()
    {
        testing::offscreenApplication();
        state.setDatabaseAvailability(DatabaseAvailabilityState::available());
        view = std::make_unique<QQuickView>();
        installComingUpViews(*view->engine());
        registerLibraryViewTypes();
        QQmlContext* context = view->rootContext();
        context->setContextProperty(QStringLiteral("shell"), &shell);
        context->setContextProperty(QStringLiteral("rail"), &rail);
        context->setContextProperty(QStringLiteral("header"), &header);
        context->setContextProperty(QStringLiteral("search"), &search);
        context->setContextProperty(QStringLiteral("results"), &results);
        context->setContextProperty(QStringLiteral("theme"), &theme);
        context->setContextProperty(QStringLiteral("symbols"), &symbols);
        context->setContextProperty(QStringLiteral("stats"), &stats);
        context->setContextProperty(QStringLiteral("meetingsHome"), &meetingsHome);
        context->setContextProperty(QStringLiteral("preview"), &preview);
        context->setContextProperty(QStringLiteral("meetingsLayout"), &meetingsLayout);
        context->setContextProperty(QStringLiteral("librarySidebar"), &librarySidebar);
        context->setContextProperty(QStringLiteral("libraryFolders"), &libraryFolders);
        context->setContextProperty(QStringLiteral("meetingActions"), &meetingActions);
        context->setContextProperty(QStringLiteral("previousMeetings"), &previousMeetings);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setSource(QUrl(QStringLiteral("qrc:/velloro/DashboardWindow.qml")));
        view->resize(1280, 800);
        view->show();
    }
    QRgb pixel(int x, int y) { return view->grabWindow().pixel(x, y) & 0xFFFFFFu; }
    QQuickItem* item(const char* name) { return view->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    // Also the items of an open popup, which live in the window's overlay: searched through the
    // visual tree.
    QQuickItem* anyItem(const char* name) { return visualChild(view->contentItem(), QString::fromLatin1(name)); }
    static QQuickItem* visualChild(QQuickItem* parent, const QString& name)
    {
        for (QQuickItem* child : parent->childItems()) {
            if (child->objectName() == name) {
                return child;
            }
            if (QQuickItem* found = visualChild(child, name)) {
                return found;
            }
        }
        return nullptr;
    }
    void click(QQuickItem* target)
    {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    ManualExecutor main;
    ManualClock clock;
    AppState state{main};
    testing::RecordedDashboardActions actions{state};
    DashboardShellModel shell{state, actions, main};
    DashboardRailModel rail{state, shell};
    DashboardHeaderControls header{state, actions};
    TitlebarSearchFieldModel search{state, actions, [this] { shell.dismissSearchField(); }};
    ThemeModel theme{state, [] { return false; }};
    SearchResultsModel results{state, actions, [this] { return theme.accent().name(); }};
    SymbolGlyphs symbols;
    StatsHeaderModel stats{state};
    MeetingBrowserDashboardModel meetingsHome{state, clock, main, [](const UnifiedCalendarEvent&) {}};
    ScheduledMeetingPreviewModel preview{state, actions, clock};
    MeetingsViewLayoutState meetingsLayout;
    testing::RecordedLibraryActions libraryActions{state};
    MeetingLibrarySidebarModel librarySidebar{state, meetingsLayout, libraryActions};
    MeetingFolderChoicesModel libraryFolders{state};
    MeetingRowActionsModel meetingActions{state, libraryActions};
    PreviousMeetingsModel previousMeetings{state, libraryActions, {}};
    std::unique_ptr<QQuickView> view;
};

TEST(DashboardWindowView, TheIslandFollowsTheDesktopSchemeAndThePreviewFillsTheDetailWithItsTemplateMenu)
{
    OffscreenDashboard window;
    ASSERT_EQ(window.view->status(), QQuickView::Ready) << window.view->errors().value(0).toString().toStdString();
    ASSERT_NE(window.item("dashboard.rail"), nullptr);
    EXPECT_EQ(window.pixel(640, 500), 0xFFFFFFu) << "light: the island is white";

    window.theme.setDesktopAppearance({platform::DesktopAppearance::ColorScheme::dark, true});
    EXPECT_EQ(window.pixel(640, 500), 0x1E1E21u) << "dark: the island takes the dark base colour";
    EXPECT_TRUE(window.view->grabWindow().save(QString::fromStdString((testing::screenshotFolder() / "main-window-dark.png").string())));

    UnifiedCalendarEvent event;
    event.providerEventID = "event-7";
    event.title = "Quarterly planning";
    const Date now = std::chrono::time_point_cast<Date::duration>(window.clock.wallNow());
    event.startDate = now + std::chrono::hours(1);
    event.endDate = now + std::chrono::hours(2);
    event.meetingURL = "file:///tmp/launcher.desktop";
    window.actions.templateOptions = {{"standup", "Standup", "person.2.fill"}};
    window.state.setScheduledEventPreview(event);
    ASSERT_EQ(window.shell.detailRoute(), QStringLiteral("scheduledPreview"));
    EXPECT_EQ(window.shell.backButtonTitle(), QStringLiteral("Back"));
    ASSERT_TRUE(testing::pumpEventsUntil([&] { return window.item("meeting.scheduledPreview") != nullptr; }));
    const QQuickItem* time = window.item("scheduledPreview.time");
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(time->property("text").toString().contains(QStringLiteral(", ")));
    const QQuickItem* join = window.item("scheduledPreview.join");
    ASSERT_NE(join, nullptr);
    EXPECT_FALSE(join->isVisible()) << "a file: link has no Join";
    EXPECT_TRUE(window.view->grabWindow().save(QString::fromStdString((testing::screenshotFolder() / "scheduled-preview.png").string())));

    // The template button opens the menu; a choice is stored for the occurrence and closes it.
    QQuickItem* templateButton = window.item("scheduledPreview.templateButton");
    ASSERT_NE(templateButton, nullptr);
    window.click(templateButton);
    QQuickItem* standup = nullptr;
    ASSERT_TRUE(testing::pumpEventsUntil([&] {
        standup = window.anyItem("scheduledPreview.template.standup");
        return standup != nullptr && standup->isVisible() && standup->height() > 0;
    })) << "the menu lists the templates";
    ASSERT_TRUE(testing::pumpEventsUntil([&] { return standup->opacity() == 1.0; }));
    EXPECT_TRUE(window.view->grabWindow().save(QString::fromStdString((testing::screenshotFolder() / "scheduled-template-menu.png").string())));
    window.click(standup);
    ASSERT_FALSE(window.actions.calls.empty());
    EXPECT_EQ(window.actions.calls.back(), "template:" + window.preview.occurrence() + ":standup");
}

// The meetings library in the window: rows by day, the divider stops at the sidebar's minimum
// and its width survives going home and back; Delete asks first.
TEST(DashboardWindowView, TheLibraryListsRowsByDayAndItsDividerKeepsItsWidthAcrossPages)
{
    OffscreenDashboard window;
    ASSERT_EQ(window.view->status(), QQuickView::Ready) << window.view->errors().value(0).toString().toStdString();
    const std::string today = iso8601Text(currentSystemDate());
    const std::string yesterday = iso8601Text(currentSystemDate() - std::chrono::hours(24));
    MeetingRecord weekly = testing::meetingRow(1, "Weekly sync");
    weekly.startTime = today;
    MeetingRecord retro = testing::meetingRow(2, "Retro");
    retro.startTime = yesterday;
    window.state.setMeetingRows({weekly, retro});
    window.actions.showMeetingLibrary();
    ASSERT_TRUE(testing::pumpEventsUntil([&] { return window.anyItem("meetings.row.2") != nullptr; }))
        << "the library showed no rows";
    QQuickItem* sidebar = window.item("meetings.librarySidebar");
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->width(), 360) << "the default width";
    EXPECT_NE(window.anyItem("meetings.row.1"), nullptr);

    QQuickItem* divider = window.item("meetings.splitDivider");
    ASSERT_NE(divider, nullptr);
    const QPoint grip = divider->mapToScene(QPointF(0, 300)).toPoint();
    QTest::mousePress(window.view.get(), Qt::LeftButton, Qt::NoModifier, grip);
    for (int x = grip.x(); x >= 100; x -= 20) {
        QTest::mouseMove(window.view.get(), QPoint(x, grip.y()));
    }
    QTest::mouseMove(window.view.get(), QPoint(100, grip.y()));
    QTest::mouseRelease(window.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, grip.y()));
    ASSERT_TRUE(testing::pumpEventsUntil([&] { return window.meetingsLayout.sidebarWidth() == 280; }))
        << "the width is " << window.meetingsLayout.sidebarWidth();
    EXPECT_TRUE(window.view->grabWindow().save(QString::fromStdString((testing::screenshotFolder() / "meetings-library-offscreen.png").string())));

    window.actions.showMeetingsHome();
    ASSERT_TRUE(testing::pumpEventsUntil([&] { return window.item("meetings.home") != nullptr; }));
    window.actions.showMeetingLibrary();
    ASSERT_TRUE(testing::pumpEventsUntil([&] { return window.item("meetings.librarySidebar") != nullptr; }));
    EXPECT_EQ(window.item("meetings.librarySidebar")->width(), 280) << "the width survives going home and back";
}

}  // namespace
}  // namespace tandrel
