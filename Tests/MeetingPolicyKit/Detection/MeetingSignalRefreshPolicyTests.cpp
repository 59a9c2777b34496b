#include "MeetingPolicyKit/Detection/MeetingSignalRefreshPolicy.hpp"

#include "DetectionTestSupport.hpp"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using Trigger = MeetingDetectionTrigger;
using DetectionMode = MeetingDetectionMode;

// The detection service's values.
const MeetingSignalRefreshPolicy policy{
    .idleFallbackInterval = 120,
    .suspiciousFallbackInterval = 1.5,
    .debounceDelay = 0.35,
    .suspicionTTL = 12,
    .audioSuspiciousThrottle = 4,
    .audioIdleThrottle = 120,
    .browserSuspiciousThrottle = 1.5,
    .browserIdleThrottle = 120,
    .activeTabFallbackThrottle = 15,
    .autoStopConfirmationDelay = 1,
};

MeetingSignalRefreshState emptyState() {
    return MeetingSignalRefreshState{
        .lastAudioAttributionRefreshAt = std::nullopt,
        .lastBrowserRefreshAt = std::nullopt,
        .lastActiveTabFallbackAttemptAtByBundleID = {},
        .lastSuspicionAt = std::nullopt,
        .hasMicOrCameraSignal = false,
        .hasRecentBrowserMeeting = false,
        .hasActiveCandidate = false,
        .hasPromptVisible = false,
        .hasCalendarEvent = false,
        .foregroundIsMeetingCapableApp = false,
    };
}

TEST(MeetingSignalRefreshPolicy, FirstTimerPassIsIdleAndRefreshesBoth) {
    EXPECT_EQ(policy.decision(Trigger::fallbackTimer, emptyState(), at(0)),
              (MeetingSignalRefreshDecision{DetectionMode::idle, true, true, 120}));
}

// Every trigger once a second after both refreshes, in idle mode (where the trigger allows it)
// and with a flag that makes the pass suspicious.
struct TriggerRow {
    Trigger trigger;
    DetectionMode idleMode;
    bool idleAudio, idleBrowsers;  // last refreshes 1 s ago, nothing suspicious in the state
    bool suspiciousAudio, suspiciousBrowsers;  // last refreshes 2 s ago, a flag set
};

class TriggerTable : public testing::TestWithParam<TriggerRow> {};

TEST_P(TriggerTable, RefreshesWhatTheTriggerAllows) {
    const auto& row = GetParam();
    auto state = emptyState();
    state.lastAudioAttributionRefreshAt = at(-1);
    state.lastBrowserRefreshAt = at(-1);
    const auto idle = policy.decision(row.trigger, state, at(0));
    EXPECT_EQ(idle.mode, row.idleMode);
    EXPECT_EQ(idle.refreshAudioAttribution, row.idleAudio);
    EXPECT_EQ(idle.refreshBrowserMeetings, row.idleBrowsers);

    state.lastAudioAttributionRefreshAt = at(-2);
    state.lastBrowserRefreshAt = at(-2);
    state.hasCalendarEvent = true;
    const auto suspicious = policy.decision(row.trigger, state, at(0));
    EXPECT_EQ(suspicious.mode, DetectionMode::suspicious);
    EXPECT_EQ(suspicious.fallbackInterval, 1.5);
    EXPECT_EQ(suspicious.refreshAudioAttribution, row.suspiciousAudio);
    EXPECT_EQ(suspicious.refreshBrowserMeetings, row.suspiciousBrowsers);
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, TriggerTable,
    testing::Values(TriggerRow{Trigger::startup, DetectionMode::idle, true, true, true, true},
                    TriggerRow{Trigger::fallbackTimer, DetectionMode::idle, false, false, false, true},
                    TriggerRow{Trigger::micChanged, DetectionMode::suspicious, true, false, true, true},
                    TriggerRow{Trigger::cameraChanged, DetectionMode::suspicious, false, false, false, true},
                    TriggerRow{Trigger::sensorAttributionChanged, DetectionMode::suspicious, true, false, true, true},
                    TriggerRow{Trigger::workspaceActivated, DetectionMode::idle, false, true, false, true},
                    TriggerRow{Trigger::calendarChanged, DetectionMode::suspicious, false, true, false, true},
                    TriggerRow{Trigger::promptStateChanged, DetectionMode::idle, false, false, false, true},
                    TriggerRow{Trigger::manualRefresh, DetectionMode::idle, false, false, false, true},
                    TriggerRow{Trigger::autoStopConfirmation, DetectionMode::suspicious, true, true, true, true}));

TEST(MeetingSignalRefreshPolicy, IdleTimerWaitsTheFullThrottle) {
    auto state = emptyState();
    state.lastAudioAttributionRefreshAt = at(0);
    EXPECT_FALSE(policy.decision(Trigger::fallbackTimer, state, at(119)).refreshAudioAttribution);
    EXPECT_TRUE(policy.decision(Trigger::fallbackTimer, state, at(120)).refreshAudioAttribution);
}

TEST(MeetingSignalRefreshPolicy, MicChangeThrottlesBrowsersAtTheSuspiciousRate) {
    auto state = emptyState();
    state.lastAudioAttributionRefreshAt = at(0);
    state.lastBrowserRefreshAt = at(0);
    EXPECT_EQ(policy.decision(Trigger::micChanged, state, at(1.4)),
              (MeetingSignalRefreshDecision{DetectionMode::suspicious, true, false, 1.5}));
    EXPECT_TRUE(policy.decision(Trigger::micChanged, state, at(1.5)).refreshBrowserMeetings);
}

TEST(MeetingSignalRefreshPolicy, ForcedRefreshSkipsALastRefreshInTheFuture) {
    auto state = emptyState();
    state.lastAudioAttributionRefreshAt = at(10);
    state.lastBrowserRefreshAt = at(10);
    const auto decision = policy.decision(Trigger::startup, state, at(0));
    EXPECT_FALSE(decision.refreshAudioAttribution);
    EXPECT_FALSE(decision.refreshBrowserMeetings);
}

TEST(MeetingSignalRefreshPolicy, SuspicionLastsItsTimeToLive) {
    auto state = emptyState();
    state.lastSuspicionAt = at(0);
    EXPECT_EQ(policy.decision(Trigger::promptStateChanged, state, at(12)).mode, DetectionMode::suspicious);
    EXPECT_EQ(policy.decision(Trigger::promptStateChanged, state, at(12.5)).mode, DetectionMode::idle);
}

TEST(MeetingSignalRefreshPolicy, SuspicionDateMovesOnlyWithAReason) {
    const auto candidate = candidateWith("zoom:zoom.us/j/1", {MeetingCandidate::Evidence::browserURL});
    auto state = emptyState();
    EXPECT_EQ(policy.suspicionDate(Trigger::fallbackTimer, state, at(20), candidate), at(20));
    EXPECT_EQ(policy.suspicionDate(Trigger::cameraChanged, state, at(20), std::nullopt), at(20));
    state.lastSuspicionAt = at(15);
    EXPECT_EQ(policy.suspicionDate(Trigger::fallbackTimer, state, at(20), std::nullopt), at(15));
    EXPECT_EQ(policy.suspicionDate(Trigger::fallbackTimer, state, at(28), std::nullopt), std::nullopt);
    state.hasPromptVisible = true;
    EXPECT_EQ(policy.suspicionDate(Trigger::fallbackTimer, state, at(28), std::nullopt), at(28));
}

TEST(MeetingSignalRefreshPolicy, ActiveCandidateFlagAloneDoesNotRenewTheStamp) {
    auto state = emptyState();
    state.hasActiveCandidate = true;
    EXPECT_EQ(policy.decision(Trigger::fallbackTimer, state, at(0)).mode, DetectionMode::suspicious);
    EXPECT_EQ(policy.suspicionDate(Trigger::fallbackTimer, state, at(0), std::nullopt), std::nullopt);
}

TEST(MeetingSignalRefreshPolicy, ActiveTabProbesAreThrottledPerBrowser) {
    auto state = emptyState();
    EXPECT_TRUE(policy.allowsActiveTabFallbackProbe("com.google.Chrome", state, at(0)));
    state.lastActiveTabFallbackAttemptAtByBundleID["com.google.Chrome"] = at(0);
    EXPECT_FALSE(policy.allowsActiveTabFallbackProbe("com.google.Chrome", state, at(14)));
    EXPECT_TRUE(policy.allowsActiveTabFallbackProbe("com.google.Chrome", state, at(15)));
    EXPECT_TRUE(policy.allowsActiveTabFallbackProbe("com.apple.Safari", state, at(1)));
}

}  // namespace
}  // namespace tandrel
