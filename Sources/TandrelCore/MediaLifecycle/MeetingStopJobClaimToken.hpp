#pragma once

#include <cstdint>
#include <string>

#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// Proof that the holder owns a claim on a stop job; every claimed-job operation presents it. The
// attempt is the job's attempt count as set by this claim, so a token of an earlier claim never
// matches again, even under the same owner.
struct MeetingStopJobClaimToken {
    UUID jobID;
    UUID sessionID;
    std::int64_t meetingID = 0;
    std::string owner;
    std::int64_t attempt = 0;
    bool operator==(const MeetingStopJobClaimToken&) const = default;
};

}  // namespace tandrel
