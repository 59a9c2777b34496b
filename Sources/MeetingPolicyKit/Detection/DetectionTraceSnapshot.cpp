#include "MeetingPolicyKit/Detection/DetectionTraceSnapshot.hpp"

#include "MeetingPolicyKit/Detection/DetectionJSONObject.hpp"

namespace tandrel {

DetectionTraceSnapshot DetectionTraceSnapshot::capturing(const MeetingSignalSnapshot& snapshot) {
    return DetectionTraceSnapshot{
        .micActive = snapshot.micActive,
        .cameraActive = snapshot.cameraActive,
        .calendarEvent = snapshot.calendarEvent,
        .runningApps = snapshot.runningApps,
        .browserMeetings = snapshot.browserMeetings,
        .audioInputProcesses = snapshot.audioInputProcesses,
        .foregroundBundleID = snapshot.foregroundBundleID,
    };
}

MeetingSignalSnapshot DetectionTraceSnapshot::snapshot(DetectionDate now) const {
    return MeetingSignalSnapshot{
        .micActive = micActive,
        .cameraActive = cameraActive,
        .calendarEvent = calendarEvent,
        .runningApps = runningApps,
        .browserMeetings = browserMeetings,
        .audioInputProcesses = audioInputProcesses,
        .foregroundBundleID = foregroundBundleID,
        .now = now,
    };
}

DetectionTraceSnapshot DetectionTraceSnapshot::fromJSON(const DetectionJSONObject& object) {
    return DetectionTraceSnapshot{
        .micActive = object.valueOr("micActive", false),
        .cameraActive = object.valueOr("cameraActive", false),
        .calendarEvent = object.optional<CalendarEventContext>("calendarEvent"),
        .runningApps = object.valueOr<std::vector<RunningAppInfo>>("runningApps", {}),
        .browserMeetings = object.valueOr<std::vector<BrowserMeetingContext>>("browserMeetings", {}),
        .audioInputProcesses = object.valueOr<std::vector<AudioProcessActivity>>("audioInputProcesses", {}),
        .foregroundBundleID = object.optional<std::string>("foregroundBundleID"),
    };
}

void to_json(nlohmann::json& json, const DetectionTraceSnapshot& snapshot) {
    json = nlohmann::json{
        {"micActive", snapshot.micActive},
        {"cameraActive", snapshot.cameraActive},
        {"runningApps", snapshot.runningApps},
        {"browserMeetings", snapshot.browserMeetings},
        {"audioInputProcesses", snapshot.audioInputProcesses},
    };
    if (snapshot.calendarEvent) {
        json["calendarEvent"] = *snapshot.calendarEvent;
    }
    if (snapshot.foregroundBundleID) {
        json["foregroundBundleID"] = *snapshot.foregroundBundleID;
    }
}

}  // namespace tandrel
