#pragma once

#include "MeetingPolicyKit/Detection/AudioProcessActivity.hpp"
#include "MeetingPolicyKit/Detection/BrowserMeetingContext.hpp"
#include "MeetingPolicyKit/Detection/CalendarEventContext.hpp"
#include "MeetingPolicyKit/Detection/DetectionDate.hpp"
#include "MeetingPolicyKit/Detection/RunningAppInfo.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// All detection signals of one moment. List order matters where the resolver keeps the first
// of equals: the lists stay in the order the detection service supplies them.
struct MeetingSignalSnapshot {
    bool micActive;     // a microphone of the system is in use
    bool cameraActive;  // a camera of the system is in use
    std::optional<CalendarEventContext> calendarEvent;
    std::vector<RunningAppInfo> runningApps;
    std::vector<BrowserMeetingContext> browserMeetings;
    std::vector<AudioProcessActivity> audioInputProcesses;
    std::optional<std::string> foregroundBundleID;
    DetectionDate now;  // the moment described; the resolver's only clock
};

}  // namespace tandrel
