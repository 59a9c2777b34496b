#pragma once

#include <cstdint>

namespace tandrel {

// Acceptance thresholds of a language model's speaker names; callers always give both.
struct SpeakerNameInferenceConfig {
    SpeakerNameInferenceConfig(double lowestConfidence, std::int64_t longestEvidence)
        : minConfidence(lowestConfidence), maxEvidenceCharacters(longestEvidence) {}

    // Lowest accepted confidence, inclusive.
    double minConfidence;
    // Longest accepted evidence quote in characters after trimming, inclusive.
    std::int64_t maxEvidenceCharacters;

    bool operator==(const SpeakerNameInferenceConfig&) const = default;
};

}  // namespace tandrel
