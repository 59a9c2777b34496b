#pragma once

#include "MeetingPolicyKit/Detection/DetectionDate.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "MeetingPolicyKit/Detection/MeetingDetectionTrigger.hpp"
#include "MeetingPolicyKit/Detection/MeetingSignalRefreshDecision.hpp"
#include "MeetingPolicyKit/Detection/MeetingSignalRefreshState.hpp"

#include <optional>
#include <string_view>

namespace tandrel {

// Throttles the two expensive detection signals (audio attribution and browser meeting tabs),
// picks idle or suspicious mode and the fallback interval. Pure: it reads the caller's state and
// `now` and changes nothing. All intervals are seconds.
struct MeetingSignalRefreshPolicy {
    double idleFallbackInterval;
    double suspiciousFallbackInterval;
    double debounceDelay;  // read only by the detection service's scheduling
    double suspicionTTL;
    double audioSuspiciousThrottle;
    double audioIdleThrottle;
    double browserSuspiciousThrottle;
    double browserIdleThrottle;
    double activeTabFallbackThrottle;
    double autoStopConfirmationDelay;  // read only by the detection service's scheduling

    MeetingSignalRefreshDecision decision(MeetingDetectionTrigger trigger, const MeetingSignalRefreshState& state,
                                          DetectionDate now) const;

    // The suspicion stamp to keep after a pass: `now` when the pass had a reason for suspicion,
    // else the old stamp until `suspicionTTL` has run out, else none.
    std::optional<DetectionDate> suspicionDate(MeetingDetectionTrigger trigger, const MeetingSignalRefreshState& state,
                                               DetectionDate now,
                                               const std::optional<MeetingCandidate>& resolvedCandidate) const;

    // Whether the active tab of browser `bundleID` may be probed again.
    bool allowsActiveTabFallbackProbe(std::string_view bundleID, const MeetingSignalRefreshState& state,
                                      DetectionDate now) const;

private:
    bool isSuspicious(MeetingDetectionTrigger trigger, const MeetingSignalRefreshState& state, DetectionDate now) const;
};

}  // namespace tandrel
