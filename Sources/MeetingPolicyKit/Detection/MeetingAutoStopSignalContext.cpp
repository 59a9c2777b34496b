#include "MeetingPolicyKit/Detection/MeetingAutoStopSignalContext.hpp"

#include "MeetingPolicyKit/Detection/DetectionJSONObject.hpp"

namespace tandrel {

MeetingAutoStopSignalContext MeetingAutoStopSignalContext::unavailable() {
    return MeetingAutoStopSignalContext{
        .audioAttributionRefreshed = false,
        .browserMeetingsRefreshed = false,
        .activeInputBundleIDs = {},
        .sensorMicBundleIDs = {},
        .sensorCameraBundleIDs = {},
        .runningAppBundleIDs = {},
        .openMeetingURLs = {},
        .recentAudioDeviceChange = false,
    };
}

MeetingAutoStopSignalContext MeetingAutoStopSignalContext::fromJSON(const DetectionJSONObject& object) {
    using Identifiers = std::set<std::string>;
    return MeetingAutoStopSignalContext{
        .audioAttributionRefreshed = object.valueOr("audioAttributionRefreshed", false),
        .browserMeetingsRefreshed = object.valueOr("browserMeetingsRefreshed", false),
        .activeInputBundleIDs = object.valueOr<Identifiers>("activeInputBundleIDs", {}),
        .sensorMicBundleIDs = object.valueOr<Identifiers>("sensorMicBundleIDs", {}),
        .sensorCameraBundleIDs = object.valueOr<Identifiers>("sensorCameraBundleIDs", {}),
        .runningAppBundleIDs = object.valueOr<Identifiers>("runningAppBundleIDs", {}),
        .openMeetingURLs = object.valueOr<Identifiers>("openMeetingURLs", {}),
        .recentAudioDeviceChange = object.valueOr("recentAudioDeviceChange", false),
    };
}

void to_json(nlohmann::json& json, const MeetingAutoStopSignalContext& context) {
    json = nlohmann::json{
        {"audioAttributionRefreshed", context.audioAttributionRefreshed},
        {"browserMeetingsRefreshed", context.browserMeetingsRefreshed},
        {"activeInputBundleIDs", context.activeInputBundleIDs},
        {"sensorMicBundleIDs", context.sensorMicBundleIDs},
        {"sensorCameraBundleIDs", context.sensorCameraBundleIDs},
        {"runningAppBundleIDs", context.runningAppBundleIDs},
        {"openMeetingURLs", context.openMeetingURLs},
        {"recentAudioDeviceChange", context.recentAudioDeviceChange},
    };
}

}  // namespace tandrel
