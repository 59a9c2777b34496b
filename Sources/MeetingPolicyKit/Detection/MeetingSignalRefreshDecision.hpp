#pragma once

#include "MeetingPolicyKit/Detection/MeetingDetectionTrigger.hpp"

namespace tandrel {

// What one detection pass refreshes, and when the fallback timer fires next.
struct MeetingSignalRefreshDecision {
    MeetingDetectionMode mode;
    bool refreshAudioAttribution;
    bool refreshBrowserMeetings;
    double fallbackInterval;  // seconds

    friend bool operator==(const MeetingSignalRefreshDecision&, const MeetingSignalRefreshDecision&) = default;
};

}  // namespace tandrel
