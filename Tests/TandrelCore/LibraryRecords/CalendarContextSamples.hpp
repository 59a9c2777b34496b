#pragma once

#include "TandrelCore/LibraryRecords/MeetingCalendarContextSnapshot.hpp"

namespace tandrel::testing {

// A snapshot with every optional field present, two participants and dates on whole milliseconds.
inline MeetingCalendarContextSnapshot fullCalendarContext() {
    return MeetingCalendarContextSnapshot{
        "event-1",
        "item-1",
        "external-1",
        dateFromSecondsSince1970(1741080600.123),
        dateFromSecondsSince1970(1741084200.987),
        false,
        "Europe/Berlin",
        MeetingCalendarDescriptorSnapshot{"calendar-1", "Work", "1a2B3c", MeetingCalendarType::calDAV, "source-1",
                                          "iCloud", MeetingCalendarSourceType::mobileMe, true, false},
        "Room 4",
        URL::fromString("https://meet.example.com/abc-defg?pwd=1"),
        dateFromSecondsSince1970(1741080600.5),
        true,
        true,
        MeetingCalendarEventStatus::confirmed,
        MeetingCalendarEventAvailability::notSupported,
        {
            {"Ada Lovelace", true, MeetingCalendarParticipantRole::chair, MeetingCalendarParticipantType::person,
             MeetingCalendarParticipantStatus::accepted, true},
            {std::nullopt, false, MeetingCalendarParticipantRole::nonParticipant, MeetingCalendarParticipantType::room,
             MeetingCalendarParticipantStatus::inProcess, false},
        },
    };
}

// A snapshot with every optional field absent and no participants.
inline MeetingCalendarContextSnapshot minimalCalendarContext() {
    return MeetingCalendarContextSnapshot{
        "event-2",
        "item-2",
        std::nullopt,
        dateFromSecondsSince1970(1741080600),
        dateFromSecondsSince1970(1741080600),
        true,
        std::nullopt,
        MeetingCalendarDescriptorSnapshot{std::nullopt, std::nullopt, std::nullopt, MeetingCalendarType::unknown,
                                          std::nullopt, std::nullopt, MeetingCalendarSourceType::unknown, false, false},
        std::nullopt,
        std::nullopt,
        std::nullopt,
        false,
        false,
        MeetingCalendarEventStatus::none,
        MeetingCalendarEventAvailability::unknown,
        {},
    };
}

}  // namespace tandrel::testing
