#include "MeetingPolicyKit/Speakers/KnownSpeakerProfile.hpp"

#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"

namespace tandrel {

std::optional<std::string> KnownSpeakerProfile::displayName() const {
    if (!name) {
        return std::nullopt;
    }
    std::string trimmedName = SpeakerText::trimmed(*name);
    if (trimmedName.empty()) {
        return std::nullopt;
    }
    return trimmedName;
}

}  // namespace tandrel
