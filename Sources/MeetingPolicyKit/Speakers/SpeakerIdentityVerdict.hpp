#pragma once

#include <optional>
#include <string>

namespace tandrel {

// The matching outcome for one cluster: an accepted guest match, owner bleed, ambiguous
// (no profile, the failed margin) or unmatched (no profile, the best guest similarity, margin 0).
struct SpeakerIdentityVerdict {
    std::string clusterKey;
    std::optional<std::string> matchedProfileID;
    std::optional<std::string> matchedName;
    double similarity = 0;
    double margin = 0;
    bool isOwnerBleed = false;
    // The matched profile's stable alias, only when the profile has no display name.
    std::optional<std::string> matchedAlias;

    bool operator==(const SpeakerIdentityVerdict&) const = default;
};

}  // namespace tandrel
