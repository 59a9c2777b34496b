// The Coming Up card: its model without a display, and the card drawn offscreen once.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

#include <cstdlib>

#include "TandrelApp/ComingUp/ComingUpCardModel.hpp"

namespace tandrel {
namespace {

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

    std::optional<std::string> opened;
    card.setOnOpen([&](const UnifiedCalendarEvent& event) { opened = event.providerEventID; });
    card.open(2);
    EXPECT_EQ(opened, "tomorrow");
}

TEST(ComingUpCardView, DrawsOffscreenToAPicture)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    static int argc = 1;
    static char name[] = "TandrelAppComingUpTests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);

    ComingUpCardModel card;
    card.setNow(localNoon(0));
    UnifiedCalendarEvent standup = meeting("Standup", localNoon(0) + std::chrono::hours(1));
    standup.meetingURL = "https://zoom.us/j/1";
    standup.nativeMetadata = NativeCalendarEventMetadata{};
    standup.nativeMetadata->attendees = {person("Anna Smith", "a@x"), person("Ben Jones", "b@x"), person("Carl", "c@x")};
    card.setEvents({standup, meeting("Review", localNoon(1))}, {});

    QQuickView view;
    view.setInitialProperties({{"card", QVariant::fromValue(static_cast<QObject*>(&card))}});
    view.setSource(QUrl(QStringLiteral("qrc:/velloro/ComingUpCard.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(560, 400);
    view.show();
    const QImage picture = view.grabWindow();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QStringLiteral(TANDREL_COMING_UP_PNG)));
    QQuickItem* title = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("comingUp.title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), "Coming Up");
    // Something beside the background was drawn.
    bool drawn = false;
    for (int y = 0; y < picture.height() && !drawn; y += 2) {
        for (int x = 0; x < picture.width() && !drawn; x += 2) {
            drawn = picture.pixelColor(x, y).lightness() < 128;
        }
    }
    EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace tandrel
