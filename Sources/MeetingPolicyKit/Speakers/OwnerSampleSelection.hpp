#pragma once

#include <optional>
#include <set>
#include <string>

#include "MeetingPolicyKit/Speakers/SpeakerClusterSample.hpp"

namespace tandrel {

// Which microphone clusters are echo of the system audio, which survive with enough speech,
// and which one serves as the owner's voice sample.
struct OwnerSampleSelection {
    std::optional<SpeakerClusterSample> ownerSample;
    std::set<std::string> vetoedClusterKeys;
    std::set<std::string> survivingQualifyingKeys;

    bool operator==(const OwnerSampleSelection&) const = default;
};

}  // namespace tandrel
