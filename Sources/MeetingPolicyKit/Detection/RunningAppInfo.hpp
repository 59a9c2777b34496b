#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace tandrel {

class DetectionJSONObject;

// One running application.
struct RunningAppInfo {
    std::string bundleID;
    bool isActive;  // the application has focus

    friend bool operator==(const RunningAppInfo&, const RunningAppInfo&) = default;

    static RunningAppInfo fromJSON(const DetectionJSONObject& object);
};

void to_json(nlohmann::json& json, const RunningAppInfo& app);

}  // namespace tandrel
