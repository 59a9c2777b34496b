#pragma once

#include <vector>

#include "MeetingPolicyKit/Speakers/ActiveSpeakerUIEvent.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerNameSuggestion.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerTurn.hpp"

namespace tandrel {

struct ActiveSpeakerFusionConfig {
    // Events of the name inside the cluster's turns.
    int minSupport = 3;
    // Seconds between the first and the last of those events.
    double minSpanSeconds = 20.0;
    // Share of the cluster's attributed events that carry the name.
    double minPurity = 0.7;
    // An event this close outside a turn still counts for it.
    double attributionToleranceSeconds = 1.0;
};

// Names for diarized speakers from the names the meeting application showed as speaking: each
// event goes to the one turn it falls in (or, failing that, the one turn within the tolerance);
// an event inside overlapping turns of two speakers, or near none, counts for nobody. A cluster
// gets its most frequent name when that name has the support, span and purity; a name won by two
// clusters goes only to the one with more support (neither on a tie). Suggestions come in cluster
// key order, with source ui and the purity as confidence. Pure.
namespace ActiveSpeakerFusion {
std::vector<SpeakerNameSuggestion> suggestions(const std::vector<ActiveSpeakerUIEvent>& events,
                                               const std::vector<SpeakerTurn>& turns, const ActiveSpeakerFusionConfig& config);
}

}  // namespace tandrel
