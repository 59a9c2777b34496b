#include "MeetingPolicyKit/Detection/AudioProcessActivity.hpp"

#include "MeetingPolicyKit/Detection/DetectionJSONObject.hpp"
#include "MeetingPolicyKit/Detection/DetectionText.hpp"

namespace tandrel {

bool operator==(const AudioProcessActivity& lhs, const AudioProcessActivity& rhs) {
    return lhs.pid == rhs.pid && lhs.bundleID == rhs.bundleID && canonicallyEqual(lhs.appName, rhs.appName) &&
           lhs.isRunningInput == rhs.isRunningInput && lhs.isRunningOutput == rhs.isRunningOutput &&
           lhs.deviceIDs == rhs.deviceIDs;
}

AudioProcessActivity AudioProcessActivity::fromJSON(const DetectionJSONObject& object) {
    return AudioProcessActivity{
        .pid = object.required<std::int32_t>("pid"),
        .bundleID = object.required<std::string>("bundleID"),
        .appName = object.required<std::string>("appName"),
        .isRunningInput = object.required<bool>("isRunningInput"),
        .isRunningOutput = object.required<bool>("isRunningOutput"),
        .deviceIDs = object.valueOr<std::vector<std::uint32_t>>("deviceIDs", {}),
    };
}

void to_json(nlohmann::json& json, const AudioProcessActivity& process) {
    json = nlohmann::json{
        {"pid", process.pid},
        {"bundleID", process.bundleID},
        {"appName", process.appName},
        {"isRunningInput", process.isRunningInput},
        {"isRunningOutput", process.isRunningOutput},
        {"deviceIDs", process.deviceIDs},
    };
}

}  // namespace tandrel
