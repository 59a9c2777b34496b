// The calendar monitor over calendar and address-book folders written by the tests: mapping,
// recurrences, the snapshot cache and the address-book enrichment with its redaction.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "CalendarFolderFixture.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/Calendar/CalendarMonitor.hpp"
#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"
#include "TandrelApp/Calendar/EventKitCalendarMapper.hpp"

namespace tandrel {
namespace {

using testing::icalUTC;

constexpr double monitorNow = 1'800'000'000;  // a Friday in 2027, 08:00 UTC

class CalendarMonitorTest : public ::testing::Test {
protected:
    std::unique_ptr<CalendarMonitor> makeMonitor()
    {
        resolver = std::make_shared<CalendarContactResolver>(
            std::make_shared<VCardContactStore>(std::vector{folders.contactsRoot()}), main);
        auto monitor = std::make_unique<CalendarMonitor>(
            std::make_shared<platform::CalendarFolders>(std::vector{folders.calendarsRoot()}, std::vector<std::string>{"me@example.com"}),
            resolver, main, [] { return dateFromSecondsSince1970(monitorNow); });
        return monitor;
    }

    std::string event(const std::string& uid, double start, double minutes, const std::string& extra = "") const
    {
        return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:" + icalUTC(monitorNow) + "\r\nDTSTART:" + icalUTC(start) +
               "\r\nDTEND:" + icalUTC(start + minutes * 60) + "\r\n" + extra + "END:VEVENT\r\n";
    }

    testing::CalendarFolderFixture folders;
    ManualExecutor main;
    std::shared_ptr<CalendarContactResolver> resolver;
};

TEST_F(CalendarMonitorTest, AnOrganizerAndThreeHundredAttendeesMapToTheOrganizerAndTheFirst249)
{
    std::string attendees = "ORGANIZER;CN=Olga Organizer:mailto:olga@example.com\r\n";
    for (int i = 0; i < 300; ++i) {
        attendees += "ATTENDEE;CN=Guest " + std::to_string(i) + ";PARTSTAT=ACCEPTED:mailto:guest" + std::to_string(i) + "@example.com\r\n";
    }
    folders.writeEvent("work", "big", event("big-1", monitorNow + 3600, 30, "SUMMARY:  All hands \r\n" + attendees));
    const auto monitor = makeMonitor();
    const UpcomingCalendarEventBatch batch = monitor->upcomingEvents(7, {});
    ASSERT_EQ(batch.events.size(), 1u);
    const UnifiedCalendarEvent& mapped = batch.events.front();
    EXPECT_EQ(mapped.title, "All hands");
    EXPECT_TRUE(mapped.hasExplicitTitle);
    ASSERT_TRUE(mapped.nativeMetadata);
    ASSERT_TRUE(mapped.nativeMetadata->organizer);
    EXPECT_EQ(mapped.nativeMetadata->organizer->email, "olga@example.com");
    EXPECT_TRUE(mapped.nativeMetadata->organizer->isOrganizer);
    ASSERT_EQ(mapped.nativeMetadata->attendees.size(), 249u);
    EXPECT_EQ(mapped.nativeMetadata->attendees.back().name, "Guest 248");
    EXPECT_EQ(mapped.nativeMetadata->attendees.front().status, NativeCalendarParticipantStatus::accepted);
}

TEST_F(CalendarMonitorTest, AWeeklySeriesYieldsItsNextOccurrenceAndAMovedOccurrenceReplacesItsSlot)
{
    const double firstStart = monitorNow - 7 * 86400 - 3600;  // last week, an hour before now's time of day
    folders.writeEvent("work", "weekly",
                       event("weekly-1", firstStart, 30, "SUMMARY:Standup\r\nRRULE:FREQ=WEEKLY\r\nLOCATION:https://zoom.us/j/42\r\n"));
    folders.writeEvent("work", "biweekly",
                       event("moved-1", monitorNow - 86400, 30, "SUMMARY:Review\r\nRRULE:FREQ=DAILY;COUNT=3\r\n") +
                           "BEGIN:VEVENT\r\nUID:moved-1\r\nDTSTAMP:" + icalUTC(monitorNow) + "\r\nRECURRENCE-ID:" + icalUTC(monitorNow + 86400) +
                           "\r\nDTSTART:" + icalUTC(monitorNow + 86400 + 7200) + "\r\nDTEND:" + icalUTC(monitorNow + 86400 + 9000) +
                           "\r\nSUMMARY:Review (moved)\r\nEND:VEVENT\r\n");
    const auto monitor = makeMonitor();
    const UpcomingCalendarEventBatch batch = monitor->upcomingEvents(7, {});
    std::vector<std::string> keys;
    for (const UnifiedCalendarEvent& each : batch.events) {
        keys.push_back(each.id() + " " + each.title);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "moved-1|" + std::to_string(static_cast<long long>(monitorNow)) + " Review",
                        "moved-1|" + std::to_string(static_cast<long long>(monitorNow + 86400 + 7200)) + " Review (moved)",
                        "weekly-1|" + std::to_string(static_cast<long long>(firstStart + 14 * 86400)) + " Standup",
                    }))
        << "the weekly series' next occurrence is one week after the last one, two weeks after its first";
    const UnifiedCalendarEvent& standup = batch.events.back();
    EXPECT_EQ(standup.meetingURL, "https://zoom.us/j/42");
    EXPECT_TRUE(standup.nativeMetadata->hasRecurrenceRules);
    EXPECT_TRUE(batch.events[1].nativeMetadata->isDetached);

    // A key read back from the cache, and one not in the cache read from the folders.
    EXPECT_EQ(monitor->eventSnapshot(standup.id()), standup);
    const auto fresh = makeMonitor();
    const auto looked = fresh->eventSnapshot(standup.id());
    ASSERT_TRUE(looked);
    EXPECT_EQ(looked->title, "Standup");
    EXPECT_FALSE(fresh->eventSnapshot("weekly-1|" + std::to_string(static_cast<long long>(firstStart + 14 * 86400 + 1))));
}

TEST_F(CalendarMonitorTest, AllDayCancelledAndDisabledCalendarEventsStayOutAndCalendarsAreListedInOrder)
{
    folders.writeEvent("work", "kept", event("kept", monitorNow + 600, 30));
    folders.writeEvent("work", "cancelled", event("cancelled", monitorNow + 600, 30, "STATUS:CANCELLED\r\n"));
    folders.writeEvent("work", "holiday",
                       "BEGIN:VEVENT\r\nUID:holiday\r\nDTSTAMP:" + icalUTC(monitorNow) +
                           "\r\nDTSTART;VALUE=DATE:20270116\r\nDTEND;VALUE=DATE:20270117\r\nEND:VEVENT\r\n");
    folders.writeEvent("home", "private", event("private", monitorNow + 900, 30));
    folders.write(folders.calendarsRoot() / "home" / "displayname", "Home\n");
    folders.write(folders.calendarsRoot() / "home" / "color", "#FF8000\n");
    const auto monitor = makeMonitor();

    std::vector<std::string> ids;
    for (const UnifiedCalendarEvent& each : monitor->upcomingEvents(7, {(folders.calendarsRoot() / "home").string()}).events) {
        ids.push_back(each.providerEventID);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(monitor->cachedSnapshots().size(), 1u);

    const std::vector<AvailableCalendar> calendars = monitor->availableCalendars();
    ASSERT_EQ(calendars.size(), 2u);
    EXPECT_EQ(calendars[0].title, "Home");
    EXPECT_EQ(calendars[0].colorHex, "ff8000");
    EXPECT_EQ(calendars[1].title, "work");
}

TEST_F(CalendarMonitorTest, CalendarAccessIsReadableFoldersAndAChangeInThemIsReported)
{
    auto monitor = makeMonitor();
    monitor->start();
    EXPECT_FALSE(monitor->isRunning()) << "no calendar folder yet: access is refused";
    folders.writeEvent("work", "first", event("first", monitorNow + 600, 30));
    monitor->start();
    ASSERT_TRUE(monitor->isRunning());
    bool changed = false;
    monitor->onCalendarChanged = [&] { changed = true; };
    folders.writeEvent("work", "second", event("second", monitorNow + 900, 30));
    main.runUntil([&] { return changed; });
    monitor->stop();
    EXPECT_TRUE(monitor->cachedSnapshots().empty());
}

TEST_F(CalendarMonitorTest, AttendeesAreEnrichedFromTheAddressBookAndEditingACardRedactsTheCachedMatches)
{
    folders.writeCard("personal", "anna", "UID:card-anna\r\nFN:Anna Smith\r\nEMAIL;TYPE=work:Anna@Example.com\r\n"
                                          "PHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgo=\r\n");
    folders.writeEvent("work", "sync", event("sync", monitorNow + 600, 30, "ATTENDEE;CN=Anna:mailto:anna@example.com\r\n"
                                                                   "ATTENDEE;CN=Me:mailto:me@example.com\r\n"
                                                                   "ATTENDEE;CUTYPE=ROOM;CN=Room:mailto:anna@example.com\r\n"));
    const auto monitor = makeMonitor();
    std::optional<std::optional<CalendarContactsAuthorizationState>> invalidated;
    monitor->onContactEnrichmentInvalidated = [&](std::optional<CalendarContactsAuthorizationState> state) { invalidated = state; };
    monitor->setContactEnrichmentEnabled(true);
    const UpcomingCalendarEventBatch batch = monitor->upcomingEvents(7, {});
    ASSERT_EQ(batch.events.size(), 1u);
    const auto& attendees = batch.events.front().nativeMetadata->attendees;
    ASSERT_TRUE(attendees[0].contact);
    EXPECT_EQ(attendees[0].contact->identifier, "card-anna");
    EXPECT_EQ(attendees[0].contact->displayName, "Anna Smith");
    ASSERT_TRUE(attendees[0].contact->thumbnail);
    EXPECT_EQ(attendees[0].contact->thumbnail->data(), std::string("\x89PNG\r\n\x1a\n"));
    EXPECT_FALSE(attendees[1].contact) << "the user is not looked up";
    EXPECT_FALSE(attendees[2].contact) << "rooms are not looked up";
    EXPECT_TRUE(monitor->cachedSnapshots().begin()->second.nativeMetadata->attendees[0].contact);

    folders.writeCard("personal", "anna", "UID:card-anna\r\nFN:Anna Jones\r\nEMAIL:anna@example.com\r\n");
    main.runUntil([&] { return invalidated.has_value(); });
    EXPECT_FALSE(*invalidated) << "an address-book change carries no authorization state";
    EXPECT_FALSE(monitor->cachedSnapshots().begin()->second.nativeMetadata->attendees[0].contact);
    EXPECT_EQ(monitor->cachedSnapshots().begin()->second.nativeMetadata->attendees[0].name, "Anna") << "calendar data stays";
    EXPECT_FALSE(monitor->eventsSafeForPublication(batch).front().nativeMetadata->attendees[0].contact)
        << "a fetch from before the change is published without its matches";
    EXPECT_EQ(monitor->upcomingEvents(7, {}).events.front().nativeMetadata->attendees[0].contact->displayName, "Anna Jones");
}

TEST_F(CalendarMonitorTest, LosingAddressBookAccessOrSwitchingEnrichmentOffRemovesContactData)
{
    folders.writeCard("personal", "anna", "UID:card-anna\r\nFN:Anna Smith\r\nEMAIL:anna@example.com\r\n");
    folders.writeEvent("work", "sync", event("sync", monitorNow + 600, 30, "ATTENDEE;CN=Anna:mailto:anna@example.com\r\n"));
    const auto monitor = makeMonitor();
    monitor->setContactEnrichmentEnabled(true);
    const UpcomingCalendarEventBatch batch = monitor->upcomingEvents(7, {});
    ASSERT_TRUE(batch.events.front().nativeMetadata->attendees[0].contact);

    std::filesystem::rename(folders.contactsRoot(), folders.home / "contacts-away");
    EXPECT_FALSE(monitor->eventsSafeForPublication(batch).front().nativeMetadata->attendees[0].contact);
    EXPECT_EQ(resolver->currentAuthorizationState(), CalendarContactsAuthorizationState::denied);
    std::filesystem::rename(folders.home / "contacts-away", folders.contactsRoot());
    ASSERT_TRUE(monitor->upcomingEvents(7, {}).events.front().nativeMetadata->attendees[0].contact);

    monitor->setContactEnrichmentEnabled(false);
    EXPECT_FALSE(monitor->cachedSnapshots().begin()->second.nativeMetadata->attendees[0].contact);
    EXPECT_FALSE(monitor->upcomingEvents(7, {}).events.front().nativeMetadata->attendees[0].contact);
}

}  // namespace
}  // namespace tandrel
