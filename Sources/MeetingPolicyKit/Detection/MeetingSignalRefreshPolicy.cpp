#include "MeetingPolicyKit/Detection/MeetingSignalRefreshPolicy.hpp"

#include <string>

namespace tandrel {

namespace {

using Trigger = MeetingDetectionTrigger;

bool isSuspiciousTrigger(Trigger trigger) {
    switch (trigger) {
        case Trigger::micChanged:
        case Trigger::cameraChanged:
        case Trigger::sensorAttributionChanged:
        case Trigger::calendarChanged:
        case Trigger::autoStopConfirmation:
            return true;
        default:
            return false;
    }
}

// Due when never refreshed, or when `throttle` seconds have passed; a forced refresh is a
// throttle of 0, which still skips a last refresh that lies after `now`.
bool isDue(const std::optional<DetectionDate>& lastRefreshAt, double throttle, DetectionDate now) {
    return !lastRefreshAt || secondsBetween(*lastRefreshAt, now) >= throttle;
}

bool isTimerOrManual(Trigger trigger) { return trigger == Trigger::fallbackTimer || trigger == Trigger::manualRefresh; }

// Both refreshes follow one shape: forced for some triggers, else throttled by mode.
bool refreshes(bool forced, MeetingDetectionMode mode, Trigger trigger, const std::optional<DetectionDate>& last,
               double suspiciousThrottle, double idleThrottle, DetectionDate now) {
    if (forced) {
        return isDue(last, 0, now);
    }
    if (mode == MeetingDetectionMode::suspicious) {
        return isDue(last, suspiciousThrottle, now);
    }
    return isTimerOrManual(trigger) && isDue(last, idleThrottle, now);
}

}  // namespace

bool MeetingSignalRefreshPolicy::isSuspicious(Trigger trigger, const MeetingSignalRefreshState& state,
                                              DetectionDate now) const {
    return state.hasMicOrCameraSignal || state.hasRecentBrowserMeeting || state.hasActiveCandidate ||
           state.hasPromptVisible || state.hasCalendarEvent || state.foregroundIsMeetingCapableApp ||
           isSuspiciousTrigger(trigger) ||
           (state.lastSuspicionAt && secondsBetween(*state.lastSuspicionAt, now) <= suspicionTTL);
}

MeetingSignalRefreshDecision MeetingSignalRefreshPolicy::decision(Trigger trigger,
                                                                  const MeetingSignalRefreshState& state,
                                                                  DetectionDate now) const {
    const auto mode = isSuspicious(trigger, state, now) ? MeetingDetectionMode::suspicious : MeetingDetectionMode::idle;
    const bool forcesAudio = trigger == Trigger::startup || trigger == Trigger::micChanged ||
                             trigger == Trigger::sensorAttributionChanged || trigger == Trigger::autoStopConfirmation;
    const bool forcesBrowsers = trigger == Trigger::startup || trigger == Trigger::workspaceActivated ||
                                trigger == Trigger::calendarChanged || trigger == Trigger::autoStopConfirmation;
    return MeetingSignalRefreshDecision{
        .mode = mode,
        .refreshAudioAttribution = refreshes(forcesAudio, mode, trigger, state.lastAudioAttributionRefreshAt,
                                             audioSuspiciousThrottle, audioIdleThrottle, now),
        .refreshBrowserMeetings = refreshes(forcesBrowsers, mode, trigger, state.lastBrowserRefreshAt,
                                            browserSuspiciousThrottle, browserIdleThrottle, now),
        .fallbackInterval =
            mode == MeetingDetectionMode::suspicious ? suspiciousFallbackInterval : idleFallbackInterval,
    };
}

std::optional<DetectionDate> MeetingSignalRefreshPolicy::suspicionDate(
    Trigger trigger, const MeetingSignalRefreshState& state, DetectionDate now,
    const std::optional<MeetingCandidate>& resolvedCandidate) const {
    // The resolved candidate stands in for `hasActiveCandidate`, which describes the pass before.
    const bool hasReason = resolvedCandidate || state.hasMicOrCameraSignal || state.hasRecentBrowserMeeting ||
                           state.hasPromptVisible || state.hasCalendarEvent || state.foregroundIsMeetingCapableApp ||
                           isSuspiciousTrigger(trigger);
    if (hasReason) {
        return now;
    }
    if (state.lastSuspicionAt && secondsBetween(*state.lastSuspicionAt, now) <= suspicionTTL) {
        return state.lastSuspicionAt;
    }
    return std::nullopt;
}

bool MeetingSignalRefreshPolicy::allowsActiveTabFallbackProbe(std::string_view bundleID,
                                                              const MeetingSignalRefreshState& state,
                                                              DetectionDate now) const {
    const auto attempt = state.lastActiveTabFallbackAttemptAtByBundleID.find(std::string(bundleID));
    return attempt == state.lastActiveTabFallbackAttemptAtByBundleID.end() ||
           secondsBetween(attempt->second, now) >= activeTabFallbackThrottle;
}

}  // namespace tandrel
