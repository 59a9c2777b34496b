#include "TandrelApp/AudioCapture/AudioSampleStats.hpp"

#include <nlohmann/json.hpp>

namespace tandrel {

void to_json(nlohmann::json& json, const AudioSampleStatsSnapshot& snapshot) {
    json = nlohmann::json{{"sampleCount", snapshot.sampleCount},
                          {"zeroSampleCount", snapshot.zeroSampleCount},
                          {"rms", snapshot.rms},
                          {"peak", snapshot.peak}};
}

void from_json(const nlohmann::json& json, AudioSampleStatsSnapshot& snapshot) {
    json.at("sampleCount").get_to(snapshot.sampleCount);
    json.at("zeroSampleCount").get_to(snapshot.zeroSampleCount);
    json.at("rms").get_to(snapshot.rms);
    json.at("peak").get_to(snapshot.peak);
}

}  // namespace tandrel
