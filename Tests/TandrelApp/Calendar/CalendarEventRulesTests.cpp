// The calendar's pure rules: occurrence keys, the current-event choice, participants shown and
// offered as speakers, and the notification windows.
#include <gtest/gtest.h>

#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"
#include "TandrelApp/Calendar/ScheduledMeetingNotificationPolicy.hpp"
#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"

namespace tandrel {
namespace {

constexpr double now = 1'800'000'000;

UnifiedCalendarEvent eventAt(const std::string& id, double startOffset, double endOffset = 1800)
{
    UnifiedCalendarEvent event;
    event.providerEventID = id;
    event.title = id;
    event.hasExplicitTitle = true;
    event.startDate = dateFromSecondsSince1970(now + startOffset);
    event.endDate = dateFromSecondsSince1970(now + endOffset);
    event.meetingURL = "https://zoom.us/j/1";
    return event;
}

NativeCalendarParticipant person(std::optional<std::string> name, std::optional<std::string> email,
                                 NativeCalendarParticipantStatus status = NativeCalendarParticipantStatus::accepted)
{
    NativeCalendarParticipant participant;
    participant.name = std::move(name);
    participant.email = email;
    if (email) {
        participant.url = "mailto:" + *email;
    }
    participant.type = NativeCalendarParticipantType::person;
    participant.role = NativeCalendarParticipantRole::required;
    participant.status = status;
    return participant;
}

TEST(CalendarOccurrenceKeyText, RoundTripsAnIdentifierWithBarsAndRefusesMalformedKeys)
{
    const CalendarOccurrenceKey key("A|B", dateFromSecondsSince1970(100.7));
    EXPECT_EQ(key.raw(), "A|B|100");
    const auto parsed = CalendarOccurrenceKey::parse(key.raw());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first, "A|B");
    EXPECT_EQ(secondsSince1970(parsed->second), 100.0);
    EXPECT_EQ(CalendarOccurrenceKey(parsed->first, parsed->second), key);
    EXPECT_EQ(CalendarOccurrenceKey::parse("e|90.5e1")->second, dateFromSecondsSince1970(905));
    for (const char* malformed : {"|100", "A", "A|", "A| 90", "A|ninety", "A|90x"}) {
        EXPECT_FALSE(CalendarOccurrenceKey::parse(malformed)) << malformed;
    }
    EXPECT_NE(CalendarOccurrenceKey("abc", {}), CalendarOccurrenceKey("ABC", {}));
}

TEST(CurrentCalendarEvent, PrefersTheEarliestEventInProgressThenTheNextWithinFiveMinutes)
{
    UnifiedCalendarEvent allDay = eventAt("all-day", -60);
    allDay.isAllDay = true;
    UnifiedCalendarEvent canceled = eventAt("canceled", -120);
    canceled.nativeMetadata = NativeCalendarEventMetadata{};
    canceled.nativeMetadata->status = NativeCalendarEventStatus::canceled;
    const struct {
        const char* name;
        std::vector<UnifiedCalendarEvent> events;
        std::optional<std::string> chosen;
    } cases[] = {
        {"empty", {}, std::nullopt},
        {"starts exactly now", {eventAt("now", 0)}, "now"},
        {"ended exactly now", {eventAt("ended", -600, 0)}, std::nullopt},
        {"at the horizon", {eventAt("late", 300)}, std::nullopt},
        {"just inside it", {eventAt("soon", 299.5)}, "soon"},
        {"in progress beats upcoming", {eventAt("soon", 120), eventAt("running", -60)}, "running"},
        {"earliest start of two running", {eventAt("second", -60), eventAt("first", -120)}, "first"},
        {"equal starts keep list order", {eventAt("listed-first", -60), eventAt("listed-second", -60)}, "listed-first"},
        {"all-day and canceled never", {allDay, canceled}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto context = selectCurrentOrNearbyCachedCalendarEvent(testCase.events, dateFromSecondsSince1970(now));
        EXPECT_EQ(context ? std::optional<std::string>(context->id()) : std::nullopt, testCase.chosen) << testCase.name;
    }
}

TEST(CalendarParticipants, DisplayListDropsTheUserAndNonPersonsAndSpeakersDropDeclinedAndAddresses)
{
    NativeCalendarEventMetadata metadata;
    metadata.organizer = person("Anna Smith", "anna@example.com");
    metadata.organizer->isOrganizer = true;
    NativeCalendarParticipant room = person("Room 4", "room4@example.com");
    room.type = NativeCalendarParticipantType::room;
    NativeCalendarParticipant me = person("Me", "me@example.com");
    me.isCurrentUser = true;
    NativeCalendarParticipant contactNamed = person("Bob", "bob@example.com");
    contactNamed.contact = NativeCalendarContactMatch{"card-1", "Robert Miller", nullptr};
    metadata.attendees = {person("Anna Smith", "ANNA@example.com"),  // the organizer again
                          room,
                          me,
                          person("Zoë", "zoe@example.com"),
                          person("zoe", "zoe.two@example.com"),  // the same name without the accent
                          person("Carl", "carl@example.com", NativeCalendarParticipantStatus::declined),
                          person("dana@example.com", "dana@example.com"),
                          contactNamed,
                          person(std::nullopt, std::nullopt)};

    std::vector<std::string> shown;
    for (const NativeCalendarParticipant& participant : metadata.displayParticipants()) {
        shown.push_back(participant.shownName().value_or("?"));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Anna Smith", "Zoë", "zoe", "Carl", "dana@example.com", "Robert Miller"}));
    EXPECT_EQ(metadata.humanSpeakerCandidateNames(), (std::vector<std::string>{"Anna Smith", "Zoë", "Robert Miller"}));
}

TEST(CalendarFilter, KeepsEventsWithoutCalendarAndOfEnabledCalendarsInOrder)
{
    UnifiedCalendarEvent work = eventAt("work", 0);
    work.calendarID = "work";
    UnifiedCalendarEvent home = eventAt("home", 10);
    home.calendarID = "home";
    const UnifiedCalendarEvent none = eventAt("none", 20);
    EXPECT_EQ(UnifiedCalendarEvent::filter({work, home, none}, {}).size(), 3u);
    const auto kept = UnifiedCalendarEvent::filter({work, home, none}, {"work", "gone"});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].providerEventID, "home");
    EXPECT_EQ(kept[1].providerEventID, "none");
}

TEST(ScheduledMeetingNotificationWindows, LeadTimeAndAtStartWindowsAreHalfOpenAsSpecified)
{
    const struct {
        double lead;
        double startOffset;
        bool upcoming;
    } cases[] = {
        {300, 300, true}, {300, 300.5, false}, {300, 0, false}, {60, 20, true},
        {0, 0, true},     {0, -89, true},      {0, -90, false}, {0, 1, false}, {-5, -10, true},
    };
    for (const auto& testCase : cases) {
        const auto candidates = ScheduledMeetingNotificationPolicy::upcomingCandidates(
            {eventAt("e", testCase.startOffset)}, dateFromSecondsSince1970(now), {}, testCase.lead);
        EXPECT_EQ(!candidates.empty(), testCase.upcoming) << "lead " << testCase.lead << " start " << testCase.startOffset;
        // Automatic recording keeps the 90-second at-start window whatever the lead time.
        EXPECT_EQ(!ScheduledMeetingNotificationPolicy::autoRecordCandidates({eventAt("e", testCase.startOffset)},
                                                                            dateFromSecondsSince1970(now), {})
                       .empty(),
                  testCase.startOffset <= 0 && testCase.startOffset > -90);
    }
}

TEST(ScheduledMeetingNotificationWindows, OnlyJoinableMeetingsAreCandidatesAndEqualStartsKeepTheirOrder)
{
    UnifiedCalendarEvent noLink = eventAt("no-link", 10);
    noLink.meetingURL.reset();
    UnifiedCalendarEvent hidden = eventAt("hidden", 10);
    UnifiedCalendarEvent otherOccurrence = eventAt("hidden", 20);
    const std::set<std::string> hiddenKeys = {hidden.id()};
    const auto candidates = ScheduledMeetingNotificationPolicy::upcomingCandidates(
        {eventAt("b", 30), noLink, hidden, otherOccurrence, eventAt("a", 30)}, dateFromSecondsSince1970(now), hiddenKeys, 60);
    std::vector<std::string> order;
    for (const UnifiedCalendarEvent& event : candidates) {
        order.push_back(event.id());
    }
    EXPECT_EQ(order, (std::vector<std::string>{otherOccurrence.id(), eventAt("b", 30).id(), eventAt("a", 30).id()}));
    EXPECT_FALSE(ScheduledMeetingNotificationPolicy::shouldShowStartingNowPrompt(std::nullopt));
}

}  // namespace
}  // namespace tandrel
