#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "MeetingPolicyKit/Speakers/EchoRange.hpp"
#include "MeetingPolicyKit/Speakers/TranscriptTimedText.hpp"

// Finds microphone transcript segments that are echoes of the system audio. Pure; safe on any
// thread.
namespace tandrel::MicEchoSuppressor {

inline constexpr double defaultEchoOverlapFraction = 0.5;
inline constexpr double defaultCrossChannelTimeOverlapFraction = 0.5;
inline constexpr double defaultCrossChannelTextSimilarity = 0.8;

// Indices of the microphone segments whose time (at least 0.1 s) lies inside the merged echo
// ranges for at least `minOverlapFraction`.
std::set<std::size_t> echoedMicIndices(const std::vector<TranscriptTimedText>& mic, const std::vector<EchoRange>& echoRanges,
                                       double minOverlapFraction);

// Indices of the microphone segments that some system-audio segment overlaps for at least
// `minTimeOverlapFraction` of the microphone segment's time and repeats with a word-set Dice
// similarity of at least `minTextSimilarity` (on normalised texts).
std::set<std::size_t> crossChannelDuplicateMicIndices(const std::vector<TranscriptTimedText>& mic,
                                                      const std::vector<TranscriptTimedText>& system,
                                                      double minTimeOverlapFraction, double minTextSimilarity);

// The ranges sorted by lower bound with overlapping and touching ones merged.
std::vector<EchoRange> mergedRanges(std::vector<EchoRange> ranges);

}  // namespace tandrel::MicEchoSuppressor
