#pragma once

#include <optional>
#include <vector>

#include "MeetingPolicyKit/Speakers/KnownSpeakerProfile.hpp"
#include "TandrelCore/LibraryRecords/SpeakerProfileRecord.hpp"

namespace tandrel {

// The library's voice profiles as speaker matching sees them. All or nothing: one damaged profile
// (undecodable, empty, of the wrong dimension, not finite, all zero, or a guest without an alias
// ordinal) makes the whole set none, so identification runs without profiles rather than with a
// partial set. The owner's profile is skipped, damaged or not, unless `includeOwner`. Pure.
std::optional<std::vector<KnownSpeakerProfile>> knownSpeakerProfiles(const std::vector<SpeakerProfileRecord>& records,
                                                                     bool includeOwner);

}  // namespace tandrel
