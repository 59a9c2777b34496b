#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "MeetingPolicyKit/Speakers/SpeakerClusterSample.hpp"

// Chooses the label of every new speaker cluster when a saved meeting is transcribed again, so
// that the names of the previous transcript survive. Pure; safe on any thread.
namespace tandrel::RetranscribeSpeakerCarryForward {

// One speaker of the previous transcript.
struct PriorSpeaker {
    // As stored: not trimmed, case kept.
    std::string label;
    // May be empty.
    std::vector<float> embedding;
    double speechSeconds = 0;

    bool operator==(const PriorSpeaker&) const = default;
};

struct Result {
    // New cluster key → chosen label, for every new cluster.
    std::map<std::string, std::string> labelsByCluster;
    std::int64_t embeddingMatched = 0;
    std::int64_t rankMatched = 0;
    // Distinct named prior labels (compared lower-cased) among the chosen labels.
    std::int64_t preservedNames = 0;
    // Distinct named prior labels (compared lower-cased).
    std::int64_t priorNames = 0;

    bool operator==(const Result&) const = default;
};

// The similarity floor re-transcription passes.
inline constexpr double sameMeetingSimilarityFloor = 0.3;

// Prior labels are carried first by voice similarity (named priors with embeddings, at least
// `similarityFloor`, best first), then by speech-time rank (named before generic priors, longest
// first, onto the longest remaining clusters); the remaining clusters take their named base label
// or a fresh "Speaker n". No label is chosen twice (compared lower-cased).
Result resolve(const std::vector<SpeakerClusterSample>& newClusters, const std::vector<PriorSpeaker>& priorSpeakers,
               const std::map<std::string, std::string>& baseLabels, double similarityFloor);

// Blank, "Speaker" with a number (any case and white space), "You" or "Others" in any case.
bool isGenericLabel(std::string_view label);

}  // namespace tandrel::RetranscribeSpeakerCarryForward
