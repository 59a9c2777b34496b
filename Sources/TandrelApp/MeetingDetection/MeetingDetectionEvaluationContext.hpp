#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MeetingPolicyKit/Detection/CalendarEventContext.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopSignalContext.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "MeetingPolicyKit/Detection/MeetingPromptVisibility.hpp"
#include "TandrelApp/Workspace/RunningAppSnapshot.hpp"
#include "TandrelApp/MeetingDetection/SensorAttributionSnapshot.hpp"

namespace tandrel {

// The main-thread inputs of one detection pass, read by the meeting monitor for the pass's time.
struct MeetingDetectionEvaluationContext {
    std::uint32_t micDeviceID = 0;  // the watched input device; 0: none
    bool cameraActive = false;
    SensorAttributionSnapshot sensorAttributions;  // empty when the last one is older than 8 s
    std::optional<CalendarEventContext> calendarEvent;
    bool detectionEnabled = false;
    bool isRecording = false;  // a meeting is being recorded or stopped
    bool isStartingRecording = false;
    bool isCalendarNotificationVisible = false;
    MeetingPromptVisibility promptVisibility{false, std::nullopt, std::nullopt};
    std::set<std::string> mutedBundleIDs;
    bool isDictationCaptureActive = false;
    bool recentAudioDeviceChange = false;  // the default input changed less than 10 s before
    std::vector<RunningAppSnapshot> runningApps;
    std::optional<std::string> foregroundBundleID;
    bool detectionTraceCaptureEnabled = false;

    // Detection off, no signals: what a pass sees once the meeting monitor is gone.
    static MeetingDetectionEvaluationContext disabled() { return {}; }
};

// One pass's candidate and what the recording's automatic stop needs of its signals.
struct MeetingActivityObservation {
    std::optional<MeetingCandidate> candidate;
    MeetingAutoStopSignalContext autoStopContext;
};

// Show the prompt for a candidate, or hide it.
struct MeetingPromptUpdate {
    std::optional<MeetingCandidate> candidate;  // none: hide

    static MeetingPromptUpdate show(MeetingCandidate candidate) { return {std::move(candidate)}; }
    static MeetingPromptUpdate hide() { return {}; }
    bool isShow() const { return candidate.has_value(); }
};

}  // namespace tandrel
