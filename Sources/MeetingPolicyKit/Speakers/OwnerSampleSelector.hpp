#pragma once

#include <optional>
#include <vector>

#include "MeetingPolicyKit/Speakers/OwnerSampleSelection.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerClusterSample.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerIdentityConfig.hpp"

// Picks the owner's voice sample among the microphone clusters of a finished meeting after
// vetoing those that echo the system audio. Pure; safe on any thread.
namespace tandrel::OwnerSampleSelector {

// How far the longest owner candidate must lead the second one.
inline constexpr double defaultDominanceRatio = 1.5;

// A microphone cluster at least `echoVetoSimilarity` like some system cluster is echo; one between
// `ownerSplitSimilarity` and that survives only when it is more like `ownerReference` than like the
// system audio by more than `ownerEchoMargin`. Among the survivors with enough speech and an
// embedding, the longest is the owner sample when it is alone or leads the second by
// `dominanceRatio`.
OwnerSampleSelection select(const std::vector<SpeakerClusterSample>& micClusters,
                            const std::vector<SpeakerClusterSample>& systemClusters,
                            const SpeakerIdentityConfig& config, double dominanceRatio,
                            const std::optional<std::vector<float>>& ownerReference);

}  // namespace tandrel::OwnerSampleSelector
