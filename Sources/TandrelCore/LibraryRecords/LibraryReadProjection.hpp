#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TandrelCore/LibraryRecords/DictationRecord.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarContextSnapshot.hpp"
#include "TandrelCore/LibraryRecords/MeetingFolder.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"
#include "TandrelCore/LibraryRecords/MeetingSpeakerDisplaySummary.hpp"
#include "TandrelCore/LibraryRecords/MeetingStats.hpp"
#include "TandrelCore/LibraryRecords/SpeakerPersonSummary.hpp"

namespace tandrel {

// What one read of the library window asks for. Values go unchanged to the reads that use them.
struct LibraryReadProjectionRequest {
    std::int64_t dictationLimit;
    // Inclusive bounds compared as text with the stored ISO 8601 times.
    std::optional<std::string> dictationFromDate;
    std::optional<std::string> dictationToDate;
    std::int64_t meetingLimit;
    std::optional<std::int64_t> selectedFolderID;
    std::optional<std::int64_t> selectedMeetingID;
    // The empty text means no search; any other text (spaces too) searches.
    std::string searchQuery;
    std::int64_t searchLimit;

    bool operator==(const LibraryReadProjectionRequest&) const = default;
};

// The library window's state, all of it read from one committed state of the library.
struct LibraryReadProjection {
    std::vector<DictationRecord> dictations;
    std::vector<MeetingRecord> meetings;  // all meetings or the selected folder's
    std::int64_t totalMeetingCount;
    std::map<std::int64_t, std::int64_t> meetingCountsByFolder;
    std::optional<MeetingRecord> selectedMeeting;
    std::vector<MeetingFolder> folders;
    DictationStats dictationStats;
    MeetingStats meetingStats;
    std::vector<DictationRecord> searchDictations;
    std::vector<MeetingRecord> searchMeetings;
    // Of every meeting the projection mentions, the people view's included.
    std::map<std::int64_t, std::vector<MeetingSpeakerDisplaySummary>> speakerSummariesByMeetingID;
    // Of the listed, found and selected meetings.
    std::map<std::int64_t, MeetingCalendarContextSnapshot> calendarContextsByMeetingID;
    std::vector<SpeakerPersonSummary> speakerPeople;
};

// Meeting search rows with their speakers.
struct MeetingSearchProjection {
    std::vector<MeetingRecord> meetings;
    std::map<std::int64_t, std::vector<MeetingSpeakerDisplaySummary>> speakerSummariesByMeetingID;

    bool operator==(const MeetingSearchProjection&) const = default;
};

}  // namespace tandrel
