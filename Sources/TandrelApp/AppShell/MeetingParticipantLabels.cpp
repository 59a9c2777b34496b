#include "TandrelApp/AppShell/MeetingParticipantLabels.hpp"

namespace tandrel {

std::map<std::int64_t, std::vector<std::string>> MeetingParticipantLabels::byMeetingID(
    const std::map<std::int64_t, std::vector<MeetingSpeakerDisplaySummary>>& summaries)
{
    std::map<std::int64_t, std::vector<std::string>> labels;
    for (const auto& [meetingID, speakers] : summaries) {
        std::vector<std::string>& names = labels[meetingID];
        for (const MeetingSpeakerDisplaySummary& speaker : speakers) {
            names.push_back(speaker.displayLabel);
        }
    }
    return labels;
}

}  // namespace tandrel
