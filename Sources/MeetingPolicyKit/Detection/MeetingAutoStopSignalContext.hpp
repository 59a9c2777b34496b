#pragma once

#include <nlohmann/json_fwd.hpp>

#include <set>
#include <string>

namespace tandrel {

class DetectionJSONObject;

// What the detection service saw in one evaluation pass, as auto-stop needs it.
struct MeetingAutoStopSignalContext {
    bool audioAttributionRefreshed;  // audio input attribution was refreshed in this pass
    bool browserMeetingsRefreshed;   // the browsers' meeting tabs were read again in this pass
    std::set<std::string> activeInputBundleIDs;
    std::set<std::string> sensorMicBundleIDs;
    std::set<std::string> sensorCameraBundleIDs;
    std::set<std::string> runningAppBundleIDs;
    std::set<std::string> openMeetingURLs;  // `url` of every browser meeting tab found in this pass
    bool recentAudioDeviceChange;           // media attribution may be stale

    // Nothing known: every flag false, every set empty.
    static MeetingAutoStopSignalContext unavailable();

    friend bool operator==(const MeetingAutoStopSignalContext&, const MeetingAutoStopSignalContext&) = default;

    // Every key is optional: a missing or null flag reads false, a missing or null set empty.
    static MeetingAutoStopSignalContext fromJSON(const DetectionJSONObject& object);
};

// Writes all eight keys.
void to_json(nlohmann::json& json, const MeetingAutoStopSignalContext& context);

}  // namespace tandrel
