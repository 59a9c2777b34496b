#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MeetingPolicyKit/Speakers/SpeakerNameSuggestion.hpp"

// What a meeting's calendar attendees say about its speakers. Pure; safe on any thread.
namespace tandrel::CalendarSpeakerPriors {

// The trimmed attendee strings that are well-formed person names (not "You", "Others" or pipeline
// labels), each name once ignoring case, in input order; the first spelling wins.
std::vector<std::string> attendeeNameCandidates(const std::vector<std::string>& attendees);

// Attendees plus one for 2 to 6 attendees; nothing otherwise.
std::optional<std::int64_t> maxSpeakersHint(std::int64_t attendeeCount);

// One calendar suggestion for every cluster label (in order) and candidate name (in order).
std::vector<SpeakerNameSuggestion> calendarSuggestions(const std::vector<std::string>& attendeeNames,
                                                       const std::vector<std::string>& eligibleClusterKeys);

}  // namespace tandrel::CalendarSpeakerPriors
