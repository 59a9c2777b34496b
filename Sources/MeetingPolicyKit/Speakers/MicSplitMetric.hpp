#pragma once

#include <vector>

#include "MeetingPolicyKit/Speakers/MicAttributionScore.hpp"
#include "MeetingPolicyKit/Speakers/MicDiarSegment.hpp"

// Measures a microphone owner/guest labelling against a reference. Pure; safe on any thread.
namespace tandrel::MicSplitMetric {

// `truthIsOwner[i]` tells whether the owner really spoke in `predicted[i]`; a segment counts as
// labelled owner only with the id "owner" exactly. Throws std::invalid_argument when the two
// lists differ in length.
MicAttributionScore score(const std::vector<MicDiarSegment>& predicted, const std::vector<bool>& truthIsOwner);

}  // namespace tandrel::MicSplitMetric
