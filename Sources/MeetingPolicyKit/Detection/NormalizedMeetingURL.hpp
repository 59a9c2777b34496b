#pragma once

#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"

#include <string>

namespace tandrel {

// A recognised meeting link reduced to a stable identity.
struct NormalizedMeetingURL {
    std::string id;   // the platform's prefix, e.g. "zoom:", followed by `url`
    std::string url;  // lower-cased host, then "/" and the meeting part when there is one
    MeetingCandidate::Platform platform;

    friend bool operator==(const NormalizedMeetingURL&, const NormalizedMeetingURL&) = default;
};

}  // namespace tandrel
