#include "MeetingPolicyKit/Speakers/CalendarSpeakerPriors.hpp"

#include <set>

#include "MeetingPolicyKit/Speakers/SpeakerRelabeler.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"

namespace tandrel::CalendarSpeakerPriors {

std::vector<std::string> attendeeNameCandidates(const std::vector<std::string>& attendees) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const std::string& attendee : attendees) {
        std::string name = SpeakerText::trimmed(attendee);
        if (name.empty() || !SpeakerRelabeler::isValidSpeakerLabel(name) || SpeakerRelabeler::isReservedLabel(name)) {
            continue;
        }
        if (seen.insert(SpeakerText::canonical(SpeakerText::lowercased(name))).second) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::optional<std::int64_t> maxSpeakersHint(std::int64_t attendeeCount) {
    if (attendeeCount >= 2 && attendeeCount <= 6) {
        return attendeeCount + 1;
    }
    return std::nullopt;
}

std::vector<SpeakerNameSuggestion> calendarSuggestions(const std::vector<std::string>& attendeeNames,
                                                       const std::vector<std::string>& eligibleClusterKeys) {
    const std::vector<std::string> names = attendeeNameCandidates(attendeeNames);
    std::vector<SpeakerNameSuggestion> suggestions;
    for (const std::string& key : eligibleClusterKeys) {
        for (const std::string& name : names) {
            suggestions.push_back(
                SpeakerNameSuggestion{key, name, SpeakerSuggestionSource::calendar, std::nullopt, std::nullopt});
        }
    }
    return suggestions;
}

}  // namespace tandrel::CalendarSpeakerPriors
