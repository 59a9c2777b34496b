#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "TandrelCore/LibraryRecords/MeetingSpeakerDisplaySummary.hpp"

namespace tandrel {

// The participant names that list rows and search results show for each meeting.
struct MeetingParticipantLabels {
    static std::map<std::int64_t, std::vector<std::string>> byMeetingID(
        const std::map<std::int64_t, std::vector<MeetingSpeakerDisplaySummary>>& summaries);
};

}  // namespace tandrel
