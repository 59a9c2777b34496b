#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "LibraryRecords/CalendarContextSamples.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarPersistenceError.hpp"

namespace tandrel {
namespace {

template <typename Enum>
std::vector<std::string> rawValues() {
    std::vector<std::string> texts;
    for (Enum value : allCases<Enum>()) {
        texts.emplace_back(rawValue(value));
        EXPECT_EQ(fromRawValue<Enum>(rawValue(value)), value);
    }
    return texts;
}

TEST(CalendarContextModel, EnumerationsKeepTheirRawValuesInTableOrder) {
    using Texts = std::vector<std::string>;
    EXPECT_EQ(rawValues<MeetingCalendarType>(),
              (Texts{"local", "caldav", "exchange", "subscription", "birthday", "unknown"}));
    EXPECT_EQ(rawValues<MeetingCalendarSourceType>(),
              (Texts{"local", "exchange", "caldav", "mobile_me", "subscribed", "birthdays", "unknown"}));
    EXPECT_EQ(rawValues<MeetingCalendarEventStatus>(), (Texts{"none", "confirmed", "tentative", "canceled", "unknown"}));
    EXPECT_EQ(rawValues<MeetingCalendarEventAvailability>(),
              (Texts{"not_supported", "busy", "free", "tentative", "unavailable", "unknown"}));
    EXPECT_EQ(rawValues<MeetingCalendarParticipantRole>(),
              (Texts{"unknown", "required", "optional", "chair", "non_participant"}));
    EXPECT_EQ(rawValues<MeetingCalendarParticipantType>(), (Texts{"unknown", "person", "room", "resource", "group"}));
    EXPECT_EQ(rawValues<MeetingCalendarParticipantStatus>(),
              (Texts{"unknown", "pending", "accepted", "declined", "tentative", "delegated", "completed", "in_process"}));
}

TEST(CalendarContextModel, OnlyExactRawValuesMakeACase) {
    EXPECT_EQ(fromRawValue<MeetingCalendarType>("unknown"), MeetingCalendarType::unknown);
    EXPECT_EQ(fromRawValue<MeetingCalendarParticipantStatus>("unknown"), MeetingCalendarParticipantStatus::unknown);
    for (const char* text : {"Unknown", "", "calDAV", "CALDAV"}) {
        EXPECT_EQ(fromRawValue<MeetingCalendarType>(text), std::nullopt) << text;
    }
    EXPECT_EQ(fromRawValue<MeetingCalendarSourceType>("mobileMe"), std::nullopt);
    EXPECT_EQ(fromRawValue<MeetingCalendarEventAvailability>("notSupported"), std::nullopt);
    EXPECT_EQ(fromRawValue<MeetingCalendarParticipantRole>("nonParticipant"), std::nullopt);
    EXPECT_EQ(fromRawValue<MeetingCalendarParticipantStatus>("inProcess"), std::nullopt);
}

TEST(CalendarContextModel, JSONRoundTripsAndLeavesAbsentFieldsOut) {
    for (const auto& context : {testing::fullCalendarContext(), testing::minimalCalendarContext()}) {
        const auto json = toJSON(context);
        EXPECT_EQ(meetingCalendarContextSnapshotFromJSON(nlohmann::json::parse(json.dump())), context);
    }
    const auto minimal = toJSON(testing::minimalCalendarContext());
    for (const char* key : {"location", "meetingURL", "occurrenceDate", "externalIdentifier", "timeZoneIdentifier"}) {
        EXPECT_FALSE(minimal.contains(key)) << key;
    }
    EXPECT_FALSE(minimal["calendar"].contains("colorHex"));
    EXPECT_EQ(toJSON(testing::fullCalendarContext())["calendar"]["sourceType"], "mobile_me");
}

TEST(CalendarContextModel, JSONDecodingRequiresEveryNonOptionalKeyButNoLimits) {
    for (const char* key : {"participants", "calendar", "eventIdentifier", "isAllDay", "availability"}) {
        auto json = nlohmann::json::parse(toJSON(testing::fullCalendarContext()).dump());
        json.erase(key);
        EXPECT_THROW(meetingCalendarContextSnapshotFromJSON(json), nlohmann::json::exception) << key;
    }
    auto badCase = nlohmann::json::parse(toJSON(testing::fullCalendarContext()).dump());
    badCase["calendar"]["type"] = "calDAV";
    EXPECT_THROW(meetingCalendarContextSnapshotFromJSON(badCase), nlohmann::json::exception);

    auto nulls = nlohmann::json::parse(toJSON(testing::fullCalendarContext()).dump());
    nulls["location"] = nullptr;
    EXPECT_EQ(meetingCalendarContextSnapshotFromJSON(nulls).location, std::nullopt);

    auto oversized = nlohmann::json::parse(toJSON(testing::fullCalendarContext()).dump());
    oversized["eventIdentifier"] = std::string(5000, 'e');
    EXPECT_EQ(meetingCalendarContextSnapshotFromJSON(oversized).eventIdentifier.size(), 5000u);
}

TEST(CalendarContextModel, ParticipantOrderMattersForEquality) {
    auto reordered = testing::fullCalendarContext();
    std::swap(reordered.participants[0], reordered.participants[1]);
    EXPECT_NE(reordered, testing::fullCalendarContext());
}

TEST(CalendarContextModel, PersistenceErrorsCarryTheirDescriptions) {
    using Case = MeetingCalendarPersistenceError::Case;
    EXPECT_STREQ(MeetingCalendarPersistenceError(Case::invalidMeetingID).what(), "The meeting identifier is invalid.");
    EXPECT_STREQ(MeetingCalendarPersistenceError(Case::tooManyMeetingIDs).what(),
                 "The calendar-context projection exceeds its bounded meeting count.");
    EXPECT_STREQ(MeetingCalendarPersistenceError(Case::invalidContext).what(),
                 "The calendar context is invalid or exceeds its storage bounds.");
}

TEST(CalendarDateText, WritesMillisecondsAndReadsWithOrWithoutAFraction) {
    EXPECT_EQ(iso8601MillisecondText(dateFromSecondsSince1970(1741080600.123)), "2025-03-04T09:30:00.123Z");
    EXPECT_EQ(iso8601MillisecondText(dateFromSecondsSince1970(-0.001)), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(iso8601MillisecondText(dateFromSecondsSince1970(0.9996)), "1970-01-01T00:00:01.000Z");
    EXPECT_EQ(iso8601MillisecondText(dateFromSecondsSince1970(1e300)), std::nullopt);
    EXPECT_EQ(iso8601MillisecondText(dateFromSecondsSince1970(std::numeric_limits<double>::infinity())), std::nullopt);

    EXPECT_EQ(parseISO8601AllowingFraction("2025-03-04T09:30:00.123Z"), dateFromSecondsSince1970(1741080600.123));
    EXPECT_EQ(parseISO8601AllowingFraction("2025-03-04T09:30:00Z"), dateFromSecondsSince1970(1741080600));
    EXPECT_EQ(parseISO8601AllowingFraction("2025-03-04T10:30:00.5+01:00"), dateFromSecondsSince1970(1741080600.5));
    for (const char* text : {"2025-03-04T09:30:00.Z", "2025-03-04 09:30:00Z", "2025-03-04T09:30:00.123", "nonsense"}) {
        EXPECT_EQ(parseISO8601AllowingFraction(text), std::nullopt) << text;
    }
}

TEST(URLText, AcceptsURIReferencesAndKnowsTheirScheme) {
    EXPECT_EQ(URL::fromString("zoommtg://zoom.us/join?confno=1")->scheme(), "zoommtg");
    EXPECT_EQ(URL::fromString("https://[::1]:8080/a%20b#frag")->scheme(), "https");
    EXPECT_EQ(URL::fromString("meet.example.com/abc")->scheme(), std::nullopt);
    for (const char* text : {"", "https://a b", "1http://x", "https://x/%zz", "https://x/#a#b", "https://x/[y]"}) {
        EXPECT_EQ(URL::fromString(text), std::nullopt) << text;
    }
}

TEST(URLText, KnowsTheHostAndExplicitPortOfItsAuthority) {
    struct Case {
        const char* text;
        std::optional<std::string> host;
        std::optional<int> port;
    };
    const Case cases[] = {
        {"https://LOCALHOST:8443/v1", "LOCALHOST", 8443},
        {"http://user:secret@127.0.0.1/api", "127.0.0.1", std::nullopt},
        {"http://[::1]:11434", "::1", 11434},
        {"https://api.openai.com./v1?x=1", "api.openai.com.", std::nullopt},
        {"https://h:99999/", "h", std::nullopt},
        {"file:///tmp/a", "", std::nullopt},
        {"localhost:11434", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = URL::fromString(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->port(), c.port) << c.text;
    }
}

}  // namespace
}  // namespace tandrel
