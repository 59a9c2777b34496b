#pragma once

#include "MeetingPolicyKit/Detection/DetectionDate.hpp"

#include <map>
#include <optional>
#include <string>

namespace tandrel {

// The detection service's bookkeeping that the refresh policy reads.
struct MeetingSignalRefreshState {
    std::optional<DetectionDate> lastAudioAttributionRefreshAt;
    std::optional<DetectionDate> lastBrowserRefreshAt;
    std::map<std::string, DetectionDate> lastActiveTabFallbackAttemptAtByBundleID;  // per browser
    std::optional<DetectionDate> lastSuspicionAt;
    bool hasMicOrCameraSignal;
    bool hasRecentBrowserMeeting;
    bool hasActiveCandidate;
    bool hasPromptVisible;
    bool hasCalendarEvent;
    bool foregroundIsMeetingCapableApp;  // a known browser or dedicated meeting application

    friend bool operator==(const MeetingSignalRefreshState&, const MeetingSignalRefreshState&) = default;
};

}  // namespace tandrel
