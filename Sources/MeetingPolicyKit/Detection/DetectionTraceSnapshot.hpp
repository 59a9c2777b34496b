#pragma once

#include "MeetingPolicyKit/Detection/AudioProcessActivity.hpp"
#include "MeetingPolicyKit/Detection/BrowserMeetingContext.hpp"
#include "MeetingPolicyKit/Detection/CalendarEventContext.hpp"
#include "MeetingPolicyKit/Detection/DetectionDate.hpp"
#include "MeetingPolicyKit/Detection/MeetingSignalSnapshot.hpp"
#include "MeetingPolicyKit/Detection/RunningAppInfo.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class DetectionJSONObject;

// The detection signals of one moment as a trace stores them: a signal snapshot without its `now`.
struct DetectionTraceSnapshot {
    bool micActive;
    bool cameraActive;
    std::optional<CalendarEventContext> calendarEvent;
    std::vector<RunningAppInfo> runningApps;
    std::vector<BrowserMeetingContext> browserMeetings;
    std::vector<AudioProcessActivity> audioInputProcesses;
    std::optional<std::string> foregroundBundleID;

    // Copies the seven signal fields unchanged, in order.
    static DetectionTraceSnapshot capturing(const MeetingSignalSnapshot& snapshot);

    // The signal snapshot again, at `now`.
    MeetingSignalSnapshot snapshot(DetectionDate now) const;

    friend bool operator==(const DetectionTraceSnapshot&, const DetectionTraceSnapshot&) = default;

    // Missing or null flags read false, missing or null lists empty.
    static DetectionTraceSnapshot fromJSON(const DetectionJSONObject& object);
};

void to_json(nlohmann::json& json, const DetectionTraceSnapshot& snapshot);

}  // namespace tandrel
