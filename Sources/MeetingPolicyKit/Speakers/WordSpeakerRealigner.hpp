#pragma once

#include <cstdint>
#include <vector>

#include "MeetingPolicyKit/Speakers/AttributableSegment.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerAttribution.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerTurn.hpp"

// Midpoint-based attribution of words to diarization turns that do not overlap. Pure; safe on any
// thread.
namespace tandrel::WordSpeakerRealigner {

// One assignment per word, in input order. A word whose midpoint lies in a turn (the earliest such
// turn) gets its speaker confidently; otherwise the nearest turn within `nearestFallbackMaxGap`
// gives the speaker, unless the last confident speaker has a turn about as near (within
// `continuityTolerance` of the nearest) and within the gap, which then keeps the word.
std::vector<SpeakerAttribution::Assignment> realign(const std::vector<AttributableSegment>& words,
                                                    const std::vector<SpeakerTurn>& turns,
                                                    double nearestFallbackMaxGap, double continuityTolerance);

// Whether no turn starts more than 1e-9 s before the end of the turn that starts before it.
bool turnsAreExclusive(const std::vector<SpeakerTurn>& turns);

// The number of positions whose speaker differs; 0 for lists of different lengths.
std::int64_t changedCount(const std::vector<SpeakerAttribution::Assignment>& from,
                          const std::vector<SpeakerAttribution::Assignment>& to);

}  // namespace tandrel::WordSpeakerRealigner
