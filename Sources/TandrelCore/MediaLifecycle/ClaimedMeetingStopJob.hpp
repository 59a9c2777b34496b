#pragma once

#include "TandrelCore/MediaLifecycle/MeetingStopJob.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobClaimToken.hpp"

namespace tandrel {

// The result of a successful claim: the claim and the job as it stands after it.
struct ClaimedMeetingStopJob {
    MeetingStopJobClaimToken token;
    MeetingStopJob job;
    bool operator==(const ClaimedMeetingStopJob&) const = default;
};

}  // namespace tandrel
