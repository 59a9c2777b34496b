#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// A stored voice profile as speaker matching sees it.
struct KnownSpeakerProfile {
    std::string id;
    std::optional<std::string> name;
    std::vector<float> embedding;
    bool isOwner = false;
    // Letters derived from the profile's alias ordinal (SpeakerIdentityResolver::stableAlias).
    std::optional<std::string> stableAlias;

    // `name` trimmed; absent when there is no name or it is blank.
    std::optional<std::string> displayName() const;

    bool operator==(const KnownSpeakerProfile&) const = default;
};

}  // namespace tandrel
