#include "MeetingPolicyKit/Detection/MeetingAutoStopSource.hpp"

#include "MeetingPolicyKit/Detection/MeetingURLNormalizer.hpp"

namespace tandrel {

MeetingAutoStopSource MeetingAutoStopSource::fromCandidate(const MeetingCandidate& candidate) {
    return MeetingAutoStopSource{
        .candidateID = candidate.id,
        .suppressionID = candidate.suppressionID,
        .normalizedURL = candidate.url,
        .sourceBundleID = candidate.sourceBundleID,
        .hasObservedCandidate = true,
    };
}

std::optional<MeetingAutoStopSource> MeetingAutoStopSource::fromMeetingURL(std::string_view meetingURL) {
    const auto link = MeetingURLNormalizer::normalize(meetingURL);
    if (!link) {
        return std::nullopt;
    }
    return MeetingAutoStopSource{
        .candidateID = link->id,
        .suppressionID = link->id,
        .normalizedURL = link->url,
        .sourceBundleID = std::nullopt,
        .hasObservedCandidate = false,
    };
}

MeetingAutoStopSource MeetingAutoStopSource::refined(const MeetingCandidate& candidate) const {
    // A candidate whose suppression identity is just its id has none of its own to offer.
    const bool candidateHasOwnSuppression = candidate.suppressionID != candidate.id;
    return MeetingAutoStopSource{
        .candidateID = candidateID.value_or(candidate.id),
        .suppressionID = candidateHasOwnSuppression || !suppressionID ? std::optional(candidate.suppressionID)
                                                                      : suppressionID,
        .normalizedURL = normalizedURL ? normalizedURL : candidate.url,
        .sourceBundleID = sourceBundleID ? sourceBundleID : candidate.sourceBundleID,
        .hasObservedCandidate = true,
    };
}

}  // namespace tandrel
