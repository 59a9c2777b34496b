// Which web addresses count as a meeting's join link, and where in an event they are looked for.
#include <gtest/gtest.h>

#include "TandrelApp/Calendar/CalendarMonitor.hpp"

namespace tandrel {
namespace {

TEST(MeetingLinks, AcceptOnlyTheJoinShapesOfTheSixServices)
{
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"https://zoom.us/j/123?pwd=x", true},
        {"https://us02web.zoom.us/j/123", true},
        {"https://zoom.us/my/room", false},
        {"https://zoom.us/j/123/extra", false},
        {"http://zoom.us/j/123", false},
        {"https://user@zoom.us/j/123", false},
        {"https://zoom.us:8443/j/123", false},
        {"https://zoom.us:443/j/123", true},
        {"HTTPS://ZOOM.US/J/123", false},
        {"HTTPS://ZOOM.US/j/123", true},
        {"https://notzoom.us/j/123", false},
        {"https://meet.google.com/abc-defg-hij", true},
        {"https://meet.google.com/abc-defg-hij/x", false},
        {"https://meet.google.com/lookup/abc", false},
        {"https://teams.microsoft.com/l/meetup-join/", false},
        {"https://teams.microsoft.com/l/meetup-join/19%3ameeting", true},
        {"https://acme.webex.com/meet/j.php?MTID=1", true},
        {"https://acme.webex.com/j.php", false},
        {"https://app.chime.aws/meetings/123", true},
        {"https://chime.aws", false},
        {"https://facetime.apple.com/join#v=1&p=abc", true},
        {"https://facetime.apple.com/join/x", false},
        {"https://example.com/j/123", false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(CalendarMonitor::isMeetingURL(std::string(testCase.url)), testCase.accepted) << testCase.url;
    }
}

TEST(MeetingLinks, TextSearchTrimsPunctuationAndPassesOverRefusedMatches)
{
    const struct {
        const char* text;
        std::optional<std::string> found;
    } cases[] = {
        {"Join at https://meet.google.com/abc-defg-hij.", "https://meet.google.com/abc-defg-hij"},
        {"(old: https://zoom.us/j/) then https://facetime.apple.com/join#v=1", "https://facetime.apple.com/join#v=1"},
        {"“https://zoom.us/j/99”", "https://zoom.us/j/99"},
        {"no link here, only https://example.com/j/1", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(CalendarMonitor::findMeetingURL(testCase.text), testCase.found) << testCase.text;
    }
}

TEST(MeetingLinks, AnEventsURLFieldComesFirstThenItsLocationThenItsNotes)
{
    platform::CalendarFolderEvent event;
    event.url = "https://example.com/agenda";
    event.description = "Dial in: https://teams.microsoft.com/l/meetup-join/abc";
    EXPECT_EQ(CalendarMonitor::extractMeetingURL(event), "https://teams.microsoft.com/l/meetup-join/abc");
    event.location = "Room 1 / https://zoom.us/j/5";
    EXPECT_EQ(CalendarMonitor::extractMeetingURL(event), "https://zoom.us/j/5");
    event.url = "https://zoom.us/j/7";
    EXPECT_EQ(CalendarMonitor::extractMeetingURL(event), "https://zoom.us/j/7");
}

}  // namespace
}  // namespace tandrel
