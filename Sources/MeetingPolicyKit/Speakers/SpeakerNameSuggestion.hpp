#pragma once

#include <optional>
#include <string>

#include "MeetingPolicyKit/Speakers/SpeakerSuggestionSource.hpp"

namespace tandrel {

// One proposed name for one anonymous speaker label.
struct SpeakerNameSuggestion {
    std::string clusterKey;
    // Trimmed, in the letter case the source used.
    std::string name;
    SpeakerSuggestionSource source = SpeakerSuggestionSource::ui;
    // The model's confidence; absent for calendar suggestions.
    std::optional<double> confidence;
    // The trimmed transcript quote supporting the name; absent for calendar suggestions.
    std::optional<std::string> evidenceQuote;

    bool operator==(const SpeakerNameSuggestion&) const = default;
};

}  // namespace tandrel
