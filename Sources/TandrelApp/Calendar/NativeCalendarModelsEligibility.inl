// The template half of CalendarSpeakerEligibility; included by NativeCalendarModels.hpp.
#pragma once

#include <set>

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::CalendarSpeakerEligibility {

template <class Value, class CandidateOf>
std::vector<std::pair<Value, std::string>> uniqueEligibleValues(const std::vector<Value>& values, CandidateOf&& candidateOf)
{
    std::vector<std::pair<Value, std::string>> eligible;
    std::set<std::string> seen;
    for (const Value& value : values) {
        const Candidate candidate = candidateOf(value);
        if (candidate.isCurrentUser || !candidate.isPerson || candidate.hasDeclined || candidate.isNonParticipant ||
            !candidate.name) {
            continue;
        }
        std::string name = trimmedWhitespace(*candidate.name);
        if (name.empty() || name.find('@') != std::string::npos) {
            continue;
        }
        if (!seen.insert(nameKey(name)).second) {
            continue;
        }
        eligible.emplace_back(value, std::move(name));
    }
    return eligible;
}

}  // namespace tandrel::CalendarSpeakerEligibility
