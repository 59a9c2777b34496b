// The Coming Up card, the dashboard that places it and the invitees' avatars: their models
// without a display, and the views drawn offscreen once.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "OffscreenViews.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/ComingUp/CalendarParticipantAvatarStackModel.hpp"
#include "TandrelApp/ComingUp/ComingUpCardModel.hpp"
#include "TandrelApp/ComingUp/MeetingBrowserDashboardModel.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// Local noon of a fixed day, so that day groups do not depend on the machine's zone.
Date localNoon(int dayOffset)
{
    std::tm local{};
    local.tm_year = 127;  // 2027
    local.tm_mon = 0;
    local.tm_mday = 15 + dayOffset;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return dateFromSecondsSince1970(static_cast<double>(std::mktime(&local)));
}

NativeCalendarParticipant person(const std::string& name, const std::string& email)
{
    NativeCalendarParticipant participant;
    participant.name = name;
    participant.email = email;
    participant.url = "mailto:" + email;
    participant.type = NativeCalendarParticipantType::person;
    return participant;
}

UnifiedCalendarEvent meeting(const std::string& id, Date start, double minutes = 30)
{
    UnifiedCalendarEvent event;
    event.providerEventID = id;
    event.title = id;
    event.hasExplicitTitle = true;
    event.startDate = start;
    event.endDate = start + std::chrono::duration<double>(minutes * 60);
    return event;
}

TEST(ComingUpCardParticipants, SummariseTheFirstTwoFirstNamesAndCountTheRest)
{
    const struct {
        const char* name;
        std::vector<NativeCalendarParticipant> attendees;
        std::optional<std::string> summary;
    } cases[] = {
        {"five people",
         {person("Anna Smith", "a@x"), person("Ben Jones", "b@x"), person("Carl", "c@x"), person("Dana", "d@x"), person("Eve", "e@x")},
         "Anna, Ben +3"},
        {"one padded name", {person("  Anna Maria Smith ", "a@x")}, "Anna"},
        {"a nameless first", {person("", "a@x"), person("Ben Jones", "b@x"), person("Carl", "c@x")}, "Ben +2"},
        {"two nameless", {person("", "a@x"), person(" ", "b@x")}, std::nullopt},
        {"nobody", {}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        UnifiedCalendarEvent event = meeting("e", localNoon(0));
        event.nativeMetadata = NativeCalendarEventMetadata{};
        event.nativeMetadata->attendees = testCase.attendees;
        EXPECT_EQ(ComingUpCard::participantSummary(event), testCase.summary) << testCase.name;
    }
    UnifiedCalendarEvent matched = meeting("m", localNoon(0));
    matched.nativeMetadata = NativeCalendarEventMetadata{};
    matched.nativeMetadata->attendees = {person("Bob", "bob@x")};
    matched.nativeMetadata->attendees[0].contact = NativeCalendarContactMatch{"card", "Robert Miller", nullptr};
    EXPECT_EQ(ComingUpCard::participantSummary(matched), "Robert");
    EXPECT_EQ(ComingUpCard::participantSummary(meeting("bare", localNoon(0))), std::nullopt);
}

TEST(ComingUpCardModelPaging, FiveEventsOfOneDayArePageOneOfTwoWithTheFifthUnderItsOwnBadge)
{
    ComingUpCardModel card;
    card.setNow(localNoon(0));
    std::vector<UnifiedCalendarEvent> events;
    for (int i = 0; i < 5; ++i) {
        events.push_back(meeting("m" + std::to_string(i), localNoon(1) + std::chrono::minutes(30 * i)));
    }
    UnifiedCalendarEvent allDay = meeting("holiday", localNoon(1));
    allDay.isAllDay = true;
    events.push_back(allDay);
    card.setEvents(events, {});
    EXPECT_EQ(card.pageCount(), 2);
    EXPECT_EQ(card.pageIndex(), 0);
    const QVariantList first = card.rows();
    ASSERT_EQ(first.size(), 4);
    EXPECT_TRUE(first[0].toMap()["showsBadge"].toBool());
    EXPECT_FALSE(first[1].toMap()["showsBadge"].toBool());
    EXPECT_EQ(first[0].toMap()["after"].toString(), "gap");
    EXPECT_EQ(first[3].toMap()["after"].toString(), "none");
    EXPECT_FALSE(first[0].toMap()["isToday"].toBool());
    EXPECT_FALSE(card.showsTodayButton());
    EXPECT_FALSE(card.previousEnabled());
    EXPECT_TRUE(card.nextEnabled());

    card.next();
    ASSERT_EQ(card.rows().size(), 1);
    EXPECT_TRUE(card.rows()[0].toMap()["showsBadge"].toBool()) << "the same day gets a badge of its own on page 2";
    EXPECT_TRUE(card.showsTodayButton());
    EXPECT_FALSE(card.nextEnabled());

    events.erase(events.begin() + 4);  // page 2 empties: the card moves back to the last page
    card.setEvents(events, {});
    EXPECT_EQ(card.pageCount(), 1);
    EXPECT_EQ(card.pageIndex(), 0);
    card.setEvents({}, {});
    EXPECT_EQ(card.emptyDays().size(), 2);
    EXPECT_TRUE(card.emptyDays()[0].toMap()["isToday"].toBool());
    EXPECT_EQ(card.emptyDays()[1].toMap()["text"].toString(), "There is no upcoming events");
    EXPECT_FALSE(card.previousEnabled());
    EXPECT_FALSE(card.nextEnabled());
}

TEST(ComingUpCardModelLines, DaysAreSeparatedHiddenOccurrencesDropAndLiveEventsStandOut)
{
    ComingUpCardModel card;
    const Date now = localNoon(0);
    card.setNow(now);
    const UnifiedCalendarEvent live = meeting("live", now - std::chrono::minutes(5));
    const UnifiedCalendarEvent later = meeting("later", now + std::chrono::hours(2));
    const UnifiedCalendarEvent tomorrow = meeting("tomorrow", localNoon(1));
    const UnifiedCalendarEvent hidden = meeting("hidden", localNoon(1) + std::chrono::hours(1));
    card.setEvents({tomorrow, hidden, later, live}, {hidden.id()});
    const QVariantList rows = card.rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap()["title"].toString(), "live");
    EXPECT_TRUE(rows[0].toMap()["isLive"].toBool());
    EXPECT_EQ(rows[0].toMap()["accent"].toString(), "recording");
    EXPECT_TRUE(rows[0].toMap()["isToday"].toBool());
    EXPECT_EQ(rows[1].toMap()["accent"].toString(), "today");
    EXPECT_EQ(rows[1].toMap()["after"].toString(), "divider");
    EXPECT_EQ(rows[2].toMap()["accent"].toString(), "other");
    EXPECT_EQ(rows[2].toMap()["timeRange"].toString(), "12:00-12:30");

    EXPECT_EQ(rows[2].toMap()["tooltip"].toString(), "Open tomorrow");

    // The meta line's platform symbol: a recognised link's at 16 points, any other link's at 10.
    const struct {
        const char* link;
        const char* icon;
        int size;
    } links[] = {{"https://us02web.zoom.us/j/1", "camera-video", 16},
                 {"https://teams.microsoft.com/l/meetup-join/1", "system-users", 16},
                 {"https://example.com/room", "camera-video", 10}};
    for (const auto& link : links) {
        UnifiedCalendarEvent linked = meeting("linked", now + std::chrono::hours(1));
        linked.meetingURL = link.link;
        ComingUpCardModel one;
        one.setNow(now);
        one.setEvents({linked}, {});
        EXPECT_EQ(one.rows()[0].toMap()["sourceIcon"].toString(), link.icon) << link.link;
        EXPECT_EQ(one.rows()[0].toMap()["sourceIconSize"].toInt(), link.size) << link.link;
    }

    std::optional<std::string> opened;
    card.setOnOpen([&](const UnifiedCalendarEvent& event) { opened = event.providerEventID; });
    card.open(2);
    EXPECT_EQ(opened, "tomorrow");
}

TEST(ComingUpCardModelTimeline, FollowsTheStateAndItsNowTicksEveryThirtySeconds)
{
    ManualExecutor main;
    ManualClock clock(ManualClock::WallTime(std::chrono::duration_cast<ManualClock::Duration>(localNoon(0).time_since_epoch())));
    AppState state(main);
    const UnifiedCalendarEvent standup = meeting("standup", localNoon(0) + 40s);
    state.setUpcomingCalendarEvents({standup});

    auto card = std::make_unique<ComingUpCardModel>();
    card->follow(state, std::nullopt, clock, main);
    ComingUpCardModel fixed;
    fixed.follow(state, localNoon(0) + 5min, clock, main);
    ASSERT_EQ(card->rows().size(), 1);
    EXPECT_FALSE(card->rows()[0].toMap()["isLive"].toBool());
    EXPECT_TRUE(fixed.rows()[0].toMap()["isLive"].toBool()) << "a reference date is the card's now";

    clock.advance(30s);
    main.runUntilIdle();
    EXPECT_FALSE(card->rows()[0].toMap()["isLive"].toBool()) << "the first tick comes before the start";
    clock.advance(30s);
    main.runUntilIdle();
    EXPECT_TRUE(card->rows()[0].toMap()["isLive"].toBool()) << "live at the first tick after the start";
    clock.advance(2h);
    main.runUntilIdle();
    EXPECT_TRUE(fixed.rows()[0].toMap()["isLive"].toBool()) << "a reference date never moves";

    state.setHiddenCalendarEventIDs({standup.id()});
    EXPECT_TRUE(card->rows().isEmpty());
    EXPECT_EQ(card->emptyDays().size(), 2);
    state.setHiddenCalendarEventIDs({});
    state.setUpcomingCalendarEvents({standup, meeting("review", localNoon(1))});
    EXPECT_EQ(card->rows().size(), 2);

    card.reset();  // its pending tick does nothing once it is gone
    clock.advance(30s);
    main.runUntilIdle();
}

TEST(ComingUpCardModelThreading, ACallFromAnotherThreadEndsTheProcessOnceTheCardFollowsTheMainThread)
{
    if (!TANDREL_THREADING_CHECKS) {
        GTEST_SKIP() << "an optimised release does not check";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ManualExecutor main;
    ManualClock clock;
    AppState state(main);
    ComingUpCardModel card;
    card.follow(state, localNoon(0), clock, main);
    card.next();
    EXPECT_DEATH(std::thread([&] { card.next(); }).join(),
                 "Threading check failed: .*ComingUpCardModel::next\\(\\) called off the main thread");
    EXPECT_DEATH(std::thread([&] { static_cast<void>(card.rows()); }).join(), "ComingUpCardModel::rows");
}

TEST(MeetingBrowserDashboardModel, ShowsAFreshComingUpCardWithoutAFolderAndTheFolderNameWithOne)
{
    ManualExecutor main;
    ManualClock clock(ManualClock::WallTime(std::chrono::duration_cast<ManualClock::Duration>(localNoon(0).time_since_epoch())));
    AppState state(main);
    std::vector<UnifiedCalendarEvent> events;
    for (int i = 0; i < 5; ++i) {
        events.push_back(meeting("m" + std::to_string(i), localNoon(1) + std::chrono::minutes(30 * i)));
    }
    state.setUpcomingCalendarEvents(events);
    state.setFolders({{7, "Clients", "2027-01-01T00:00:00Z"}});
    std::vector<std::string> opened;
    MeetingBrowserDashboardModel dashboard(state, clock, main, [&](const UnifiedCalendarEvent& event) { opened.push_back(event.id()); });

    ComingUpCardModel* card = dashboard.comingUpCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->pageCount(), 2);
    card->next();
    card->open(0);
    EXPECT_EQ(opened, (std::vector<std::string>{events[4].id()})) << "a click opens the meeting or its preview";

    state.setSelectedFolderID(7);
    EXPECT_EQ(dashboard.comingUp(), nullptr);
    EXPECT_EQ(dashboard.folderTitle(), "Clients");
    state.setSelectedFolderID(std::nullopt);
    ASSERT_NE(dashboard.comingUpCard(), nullptr);
    EXPECT_EQ(dashboard.comingUpCard()->pageIndex(), 0) << "a card made anew starts on its first page";
    EXPECT_EQ(dashboard.folderTitle(), "");
}

TEST(ComingUpViews, TheDashboardCardAndTheAvatarsDrawOffscreenToPictures)
{
    ManualExecutor main;
    ManualClock clock(ManualClock::WallTime(std::chrono::duration_cast<ManualClock::Duration>(localNoon(0).time_since_epoch())));
    AppState state(main);
    UnifiedCalendarEvent standup = meeting("Standup", localNoon(0) + 1h);
    standup.meetingURL = "https://zoom.us/j/1";
    standup.nativeMetadata = NativeCalendarEventMetadata{};
    standup.nativeMetadata->attendees = {person("Anna Smith", "a@x"), person("Ben Jones", "b@x"), person("Carl", "c@x")};
    state.setUpcomingCalendarEvents({standup, meeting("Review", localNoon(1))});
    MeetingBrowserDashboardModel dashboard(state, clock, main, [](const UnifiedCalendarEvent&) {});

    const testing::OffscreenView cardView(QStringLiteral("qrc:/velloro/MeetingBrowserDashboard.qml"),
                                          {{"dashboard", QVariant::fromValue(static_cast<QObject*>(&dashboard))}}, QSize(560, 400));
    ASSERT_EQ(cardView.error, "");
    const QImage card = cardView.view->grabWindow();
    ASSERT_FALSE(card.isNull());
    EXPECT_TRUE(card.save(QStringLiteral(TANDREL_COMING_UP_PNG)));
    QQuickItem* title = cardView.item("comingUp.title");
    ASSERT_NE(title, nullptr) << "the card heads the dashboard without a folder";
    EXPECT_EQ(title->property("text").toString(), "Coming Up");
    EXPECT_TRUE(testing::drawsSomething(card));

    using Status = MeetingCalendarParticipantStatus;
    const auto invitee = [](std::optional<std::string> name, Status status) {
        return MeetingCalendarParticipantSnapshot{std::move(name), false, MeetingCalendarParticipantRole::required,
                                                  MeetingCalendarParticipantType::person, status, false};
    };
    CalendarParticipantAvatarStackModel stack;
    stack.setParticipants({invitee("Alex", Status::accepted), invitee(std::nullopt, Status::declined), invitee("Bea", Status::pending),
                           invitee("Cy", Status::tentative), invitee("Di", Status::accepted), invitee("Ed", Status::accepted)},
                          4);
    const testing::OffscreenView avatarView(QStringLiteral("qrc:/velloro/CalendarParticipantAvatarStack.qml"),
                                            {{"stack", QVariant::fromValue(static_cast<QObject*>(&stack))}}, QSize(120, 24));
    ASSERT_EQ(avatarView.error, "");
    const QImage avatars = avatarView.view->grabWindow();
    EXPECT_TRUE(avatars.save(QStringLiteral(TANDREL_AVATARS_PNG)));
    QList<QQuickItem*> circles;  // the Repeater's items hang from the row as visual children
    for (QQuickItem* child : avatarView.view->rootObject()->childItems()) {
        if (child->objectName() == QStringLiteral("avatar")) {
            circles.append(child);
        }
    }
    ASSERT_EQ(circles.size(), 4);
    EXPECT_DOUBLE_EQ(circles[1]->opacity(), 0.45) << "the one who declined is faded";
    EXPECT_GT(circles[0]->z(), circles[1]->z()) << "the first lies on top";
    QQuickItem* overflow = avatarView.item("avatarOverflow");
    ASSERT_NE(overflow, nullptr);
    EXPECT_TRUE(overflow->isVisible());
    EXPECT_EQ(circles[1]->x() - circles[0]->x(), 17) << "each overlaps its neighbour by 3";
    EXPECT_TRUE(stack.description().startsWith("Alex, accepted, Unknown invitee, declined, Bea, awaiting response"));

    stack.setParticipants({}, 4);
    EXPECT_FALSE(avatarView.view->rootObject()->isVisible()) << "no invitees, nothing drawn";
}

}  // namespace
}  // namespace tandrel
