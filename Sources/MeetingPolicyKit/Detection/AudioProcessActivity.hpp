#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel {

class DetectionJSONObject;

// One process that the audio system lists, with its audio activity.
struct AudioProcessActivity {
    std::int32_t pid;
    std::string bundleID;  // of the application that owns the process
    std::string appName;
    bool isRunningInput;
    bool isRunningOutput;
    std::vector<std::uint32_t> deviceIDs;  // input devices in use; order matters for equality

    friend bool operator==(const AudioProcessActivity& lhs, const AudioProcessActivity& rhs);

    static AudioProcessActivity fromJSON(const DetectionJSONObject& object);
};

void to_json(nlohmann::json& json, const AudioProcessActivity& process);

}  // namespace tandrel
