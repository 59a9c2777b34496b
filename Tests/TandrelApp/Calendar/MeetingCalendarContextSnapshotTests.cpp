// What a meeting stores of its calendar event: bounded fields and deduplicated participants.
#include <gtest/gtest.h>

#include "TandrelApp/Calendar/MeetingCalendarContextPersistence.hpp"
#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"

namespace tandrel {
namespace {

UnifiedCalendarEvent eventWithMetadata()
{
    UnifiedCalendarEvent event;
    event.providerEventID = "evt";
    event.title = "Planning";
    event.startDate = dateFromSecondsSince1970(1000);
    event.endDate = dateFromSecondsSince1970(4600);
    event.meetingURL = "https://zoom.us/j/1";
    event.nativeMetadata = NativeCalendarEventMetadata{};
    event.nativeMetadata->calendarItemIdentifier = "item";
    event.nativeMetadata->calendar.colorHex = "FF8000";
    event.nativeMetadata->calendar.type = "caldav";
    event.nativeMetadata->calendar.sourceType = "mobile_me";
    event.nativeMetadata->calendar.sourceTitle = "me@example.com";
    event.nativeMetadata->calendar.title = "Work";
    return event;
}

NativeCalendarParticipant participant(std::optional<std::string> name, std::optional<std::string> email,
                                      NativeCalendarParticipantType type = NativeCalendarParticipantType::person)
{
    NativeCalendarParticipant value;
    value.name = std::move(name);
    value.email = std::move(email);
    value.type = type;
    value.role = NativeCalendarParticipantRole::required;
    return value;
}

TEST(MeetingCalendarContextSnapshot, BoundsTheCalendarAndRefusesEventsWithoutIdentity)
{
    UnifiedCalendarEvent event = eventWithMetadata();
    event.endDate = dateFromSecondsSince1970(500);  // ends before it starts
    const auto snapshot = event.meetingCalendarContextSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->scheduledEndDate, event.startDate);
    EXPECT_EQ(snapshot->calendar.colorHex, "ff8000");
    EXPECT_EQ(snapshot->calendar.type, MeetingCalendarType::calDAV);
    EXPECT_EQ(snapshot->calendar.sourceType, MeetingCalendarSourceType::mobileMe);
    EXPECT_FALSE(snapshot->calendar.sourceTitle) << "an address is not stored as the account's name";
    EXPECT_EQ(snapshot->calendar.title, "Work");
    EXPECT_EQ(snapshot->meetingURL->absoluteString(), "https://zoom.us/j/1");

    UnifiedCalendarEvent caseDiffers = eventWithMetadata();
    caseDiffers.nativeMetadata->calendar.type = "CalDAV";
    EXPECT_EQ(caseDiffers.meetingCalendarContextSnapshot()->calendar.type, MeetingCalendarType::unknown);

    UnifiedCalendarEvent blankID = eventWithMetadata();
    blankID.providerEventID = std::string(" \0 ", 3);
    EXPECT_FALSE(blankID.meetingCalendarContextSnapshot());
    UnifiedCalendarEvent bare = eventWithMetadata();
    bare.nativeMetadata.reset();
    EXPECT_FALSE(bare.meetingCalendarContextSnapshot());
}

TEST(MeetingCalendarContextSnapshot, KeepsOneEntryPerPersonAndAtMost250)
{
    UnifiedCalendarEvent event = eventWithMetadata();
    NativeCalendarParticipant organizer = participant("Anna", "anna@x");
    organizer.isOrganizer = true;
    event.nativeMetadata->organizer = organizer;
    event.nativeMetadata->attendees = {participant("Anna", "ANNA@x"),
                                       participant(std::nullopt, std::nullopt, NativeCalendarParticipantType::room),
                                       participant(std::nullopt, std::nullopt, NativeCalendarParticipantType::room),
                                       participant(std::nullopt, std::nullopt, NativeCalendarParticipantType::resource),
                                       participant("dana@x", "dana@x")};
    const auto snapshot = event.meetingCalendarContextSnapshot();
    ASSERT_EQ(snapshot->participants.size(), 4u);
    EXPECT_TRUE(snapshot->participants[0].isOrganizer);
    EXPECT_EQ(snapshot->participants[1].type, MeetingCalendarParticipantType::room);
    EXPECT_EQ(snapshot->participants[2].type, MeetingCalendarParticipantType::resource);
    EXPECT_FALSE(snapshot->participants[3].displayName) << "a name that is an address is not stored";

    event.nativeMetadata->attendees.clear();
    for (int i = 0; i < 300; ++i) {
        event.nativeMetadata->attendees.push_back(participant("G" + std::to_string(i), "g" + std::to_string(i) + "@x"));
    }
    EXPECT_EQ(event.meetingCalendarContextSnapshot()->participants.size(), 250u);
}

TEST(MeetingCalendarContextPersistence, BoundsTextsToWholeCharactersWithinTheirBytes)
{
    using MeetingCalendarContextPersistence::boundedText;
    EXPECT_EQ(boundedText(std::string("  a\0b  ", 7), 10), "ab");
    EXPECT_EQ(boundedText(std::string("ééé"), 5), "éé") << "two-byte characters are not split";
    EXPECT_FALSE(boundedText(std::string("é"), 1));
    EXPECT_FALSE(boundedText(std::string("text"), 0));
    EXPECT_EQ(MeetingCalendarContextPersistence::boundedColorHex(std::string("ABCDEF12")), "abcdef");
    EXPECT_FALSE(MeetingCalendarContextPersistence::boundedColorHex(std::string("abc")));
    EXPECT_FALSE(MeetingCalendarContextPersistence::boundedURL(std::string("no scheme here")));
}

}  // namespace
}  // namespace tandrel
