#include "MeetingPolicyKit/Detection/RunningAppInfo.hpp"

#include "MeetingPolicyKit/Detection/DetectionJSONObject.hpp"

namespace tandrel {

RunningAppInfo RunningAppInfo::fromJSON(const DetectionJSONObject& object) {
    return RunningAppInfo{
        .bundleID = object.required<std::string>("bundleID"),
        .isActive = object.required<bool>("isActive"),
    };
}

void to_json(nlohmann::json& json, const RunningAppInfo& app) {
    json = nlohmann::json{{"bundleID", app.bundleID}, {"isActive", app.isActive}};
}

}  // namespace tandrel
