#include "MeetingPolicyKit/Detection/MeetingURLNormalizer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tandrel {
namespace {

using Platform = MeetingCandidate::Platform;

struct RecognisedLink {
    std::string text;
    std::string id;
    std::string url;
    Platform platform;
};

class RecognisedMeetingLinks : public testing::TestWithParam<RecognisedLink> {};

TEST_P(RecognisedMeetingLinks, NormaliseToTheirIdentity) {
    const auto& link = GetParam();
    const auto normalized = MeetingURLNormalizer::normalize(link.text);
    ASSERT_TRUE(normalized.has_value()) << link.text;
    EXPECT_EQ(*normalized, (NormalizedMeetingURL{.id = link.id, .url = link.url, .platform = link.platform}));
}

INSTANTIATE_TEST_SUITE_P(
    Services, RecognisedMeetingLinks,
    testing::Values(
        RecognisedLink{"https://meet.google.com/abc-defg-hij", "googleMeet:meet.google.com/abc-defg-hij",
                       "meet.google.com/abc-defg-hij", Platform::googleMeet},
        RecognisedLink{"  \n https://MEET.google.com/ABC-DEFG-HIJ?authuser=1#x \t", "googleMeet:meet.google.com/abc-defg-hij",
                       "meet.google.com/abc-defg-hij", Platform::googleMeet},
        RecognisedLink{"meet.google.com/-abc--defg-hij-/later", "googleMeet:meet.google.com/-abc--defg-hij-",
                       "meet.google.com/-abc--defg-hij-", Platform::googleMeet},
        RecognisedLink{"https://us02web.zoom.us/j/123456789?pwd=secret", "zoom:us02web.zoom.us/j/123456789",
                       "us02web.zoom.us/j/123456789", Platform::zoom},
        RecognisedLink{"https://us02web.zoom.us//j//123456789/", "zoom:us02web.zoom.us/j/123456789",
                       "us02web.zoom.us/j/123456789", Platform::zoom},
        RecognisedLink{"zoommtg://zoom.us/join/j/987", "zoom:zoom.us/j/987", "zoom.us/j/987", Platform::zoom},
        RecognisedLink{"https://zoom.us/wc/join?confno=123", "zoom:zoom.us/wc/join", "zoom.us/wc/join", Platform::zoom},
        RecognisedLink{"https://zoom.us/J/123", "zoom:zoom.us/J/123", "zoom.us/J/123", Platform::zoom},
        RecognisedLink{"https://zoom.us/j", "zoom:zoom.us/j", "zoom.us/j", Platform::zoom},
        RecognisedLink{"https://notzoom.us/j/5", "zoom:notzoom.us/j/5", "notzoom.us/j/5", Platform::zoom},
        RecognisedLink{"https://zoom.us/j/12%2034", "zoom:zoom.us/j/12 34", "zoom.us/j/12 34", Platform::zoom},
        RecognisedLink{"https://teams.microsoft.com/l/meetup-join/19%3Ameeting_X", "teams:teams.microsoft.com/l/meetup-join/19:meeting_X",
                       "teams.microsoft.com/l/meetup-join/19:meeting_X", Platform::teams},
        RecognisedLink{"https://eu.teams.microsoft.com/l/Room", "teams:eu.teams.microsoft.com/l/Room",
                       "eu.teams.microsoft.com/l/Room", Platform::teams},
        RecognisedLink{"https://teams.live.com/meet/93", "teams:teams.live.com/meet/93", "teams.live.com/meet/93",
                       Platform::teams},
        RecognisedLink{"https://acme.webex.com/meet/Alice", "webex:acme.webex.com/meet/Alice",
                       "acme.webex.com/meet/Alice", Platform::webex},
        RecognisedLink{"https://webex.com", "webex:webex.com", "webex.com", Platform::webex},
        RecognisedLink{"https://facetime.apple.com/join#v=1&p=abc", "facetime:facetime.apple.com/join",
                       "facetime.apple.com/join", Platform::facetime},
        RecognisedLink{"https://facetime.apple.com/join#v=1&p=other", "facetime:facetime.apple.com/join",
                       "facetime.apple.com/join", Platform::facetime}));

class UnrecognisedMeetingLinks : public testing::TestWithParam<std::string> {};

TEST_P(UnrecognisedMeetingLinks, GiveNoResult) {
    EXPECT_EQ(MeetingURLNormalizer::normalize(GetParam()), std::nullopt) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnrecognisedMeetingLinks,
    testing::Values("", "   \n", "https://zoom.us/j/1 2", "zoom.us/j/1?next=https://zoom.us/j/1",
                    "https://meet.google.com/", "https://meet.google.com/landing",
                    "https://meet.google.com/ab-defg-hij", "https://meet.google.com/abc-d3fg-hij",
                    "https://meet.google.com/landing/abc-defg-hij", "https://x.meet.google.com/abc-defg-hij",
                    "https://x.facetime.apple.com/join", "https://x.teams.live.com/meet/1", "https://example.com/j/1",
                    "https:///j/1", "https://zoom.us:port/j/1", "https://zoom.us/j/%zz", "https://zoom.us/j/%FF",
                    "https://zo\xc3\xb6m.us/j/1", "1http://zoom.us/j/1"));

TEST(MeetingURLNormalizer, KeepsTheCaseOfPathsApartFromHosts) {
    EXPECT_NE(MeetingURLNormalizer::normalize("https://acme.webex.com/meet/alice")->id,
              MeetingURLNormalizer::normalize("https://ACME.webex.com/meet/Alice")->id);
    EXPECT_EQ(MeetingURLNormalizer::normalize("https://acme.webex.com/meet/Alice")->id,
              MeetingURLNormalizer::normalize("https://ACME.webex.com/meet/Alice")->id);
}

TEST(MeetingURLNormalizer, TellsZoomSubdomainsApart) {
    EXPECT_NE(MeetingURLNormalizer::normalize("https://us02web.zoom.us/j/1")->id,
              MeetingURLNormalizer::normalize("https://us04web.zoom.us/j/1")->id);
}

}  // namespace
}  // namespace tandrel
