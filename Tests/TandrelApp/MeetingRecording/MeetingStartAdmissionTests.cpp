#include "TandrelApp/MeetingRecording/MeetingStartAdmission.hpp"

#include <gtest/gtest.h>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

class CalendarOccurrenceAdmission : public ::testing::Test {
protected:
    void SetUp() override { store_.prepareForUse(); }

    std::int64_t record(const std::string& occurrence, MeetingStatus status) {
        const auto id = store_.createLiveMeeting("Weekly sync", occurrence, Date{}, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, std::nullopt);
        if (status != MeetingStatus::recording) {
            store_.updateMeetingStatus(id, status);
        }
        return id;
    }

    testing::TemporaryDirectory directory_;
    DictationStore store_{directory_ / "recorder.db"};
};

TEST_F(CalendarOccurrenceAdmission, OnlyALiveOrCompletedMeetingHoldsTheOccurrence) {
    const std::vector<std::pair<MeetingStatus, bool>> table = {
        {MeetingStatus::recording, true}, {MeetingStatus::processing, true}, {MeetingStatus::completed, true},
        {MeetingStatus::failed, false},   {MeetingStatus::noteOnly, false},
    };
    int occurrence = 0;
    for (const auto& [status, refused] : table) {
        const std::string key = "event-1|" + std::to_string(1'700'000'000 + occurrence++);
        const auto earlier = record(key, status);
        const auto refusal = claimCalendarOccurrenceForRecording(store_, key);
        EXPECT_EQ(refusal.has_value(), refused) << rawValue(status);
        if (refusal) {
            EXPECT_FALSE(refusal->empty());
            // A refused start leaves the earlier meeting linked to its event.
            EXPECT_EQ(store_.meeting(earlier)->calendarEventID, key);
        } else {
            // The new live row can take the occurrence; the earlier meeting and its notes stay.
            EXPECT_NO_THROW(record(key, MeetingStatus::recording)) << rawValue(status);
            EXPECT_TRUE(store_.meeting(earlier));
        }
    }
}

TEST_F(CalendarOccurrenceAdmission, ARecordingThatTookOverAfterAFailedStartHoldsTheOccurrence) {
    const std::string key = "event-1|1700000000";
    record(key, MeetingStatus::failed);
    ASSERT_FALSE(claimCalendarOccurrenceForRecording(store_, key));
    record(key, MeetingStatus::recording);
    const auto refusal = claimCalendarOccurrenceForRecording(store_, key);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("being recorded"), std::string::npos);
}

TEST_F(CalendarOccurrenceAdmission, OtherOccurrencesOfTheEventAreAdmitted) {
    record("event-1|1700000000", MeetingStatus::completed);
    EXPECT_TRUE(claimCalendarOccurrenceForRecording(store_, "event-1|1700000000"));
    EXPECT_FALSE(claimCalendarOccurrenceForRecording(store_, "event-1|1700604800"));
    EXPECT_FALSE(claimCalendarOccurrenceForRecording(store_, "event-2|1700000000"));
}

TEST_F(CalendarOccurrenceAdmission, TheLibraryNeverFreesTheOccurrenceOfAHoldingMeeting) {
    for (MeetingStatus status : {MeetingStatus::recording, MeetingStatus::processing, MeetingStatus::completed}) {
        const std::string key = "event-3|" + std::string(rawValue(status));
        const auto id = record(key, status);
        EXPECT_FALSE(store_.releaseMeetingCalendarOccurrence(id)) << rawValue(status);
        EXPECT_EQ(store_.meeting(id)->calendarEventID, key);
    }
}

TEST(MeetingJoinLink, OpensOnlyHttpsLinksWithAHost) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> table = {
        {"https://meet.google.com/abc-defg-hij", "https://meet.google.com/abc-defg-hij"},
        {"HTTPS://zoom.us/j/123?pwd=x", "https://zoom.us/j/123?pwd=x"},
        {"https://user@teams.microsoft.com/l/meetup-join/1", "https://user@teams.microsoft.com/l/meetup-join/1"},
        {"http://zoom.us/j/123", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"zoommtg://zoom.us/join?confno=123", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://@/x", std::nullopt},
        {"https://:443/x", std::nullopt},
        {" https://zoom.us/j/1", std::nullopt},
        {"https://zoom.us/j/1 file:///etc/passwd", std::nullopt},
        {"https://zoom.us/j/1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [link, expected] : table) {
        EXPECT_EQ(openableMeetingJoinLink(link), expected) << link;
    }
}

}  // namespace
}  // namespace tandrel
