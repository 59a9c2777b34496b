#include "TandrelApp/AudioCapture/MeetingMicRouteDiagnosticsSnapshot.hpp"

namespace tandrel {

namespace {

template <typename Value>
void putOptional(nlohmann::json& json, const char* key, const std::optional<Value>& value) {
    if (value) {
        json[key] = *value;
    }
}

template <typename Value>
void getOptional(const nlohmann::json& json, const char* key, std::optional<Value>& value) {
    if (const auto found = json.find(key); found != json.end()) {
        value = found->get<Value>();
    }
}

}  // namespace

void to_json(nlohmann::json& json, const MeetingMicRouteDiagnosticsSnapshot& snapshot) {
    json = nlohmann::json::object();
    json["outputRouteKind"] = snapshot.outputRouteKind;
    json["outputIsAmbiguousBluetooth"] = snapshot.outputIsAmbiguousBluetooth;
    putOptional(json, "selectedInputDeviceUID", snapshot.selectedInputDeviceUID);
    json["selectedInputDeviceResolved"] = snapshot.selectedInputDeviceResolved;
    putOptional(json, "preferredInputDeviceID", snapshot.preferredInputDeviceID);
    putOptional(json, "preferredInputDeviceName", snapshot.preferredInputDeviceName);
    putOptional(json, "defaultInputDeviceID", snapshot.defaultInputDeviceID);
    putOptional(json, "defaultInputDeviceName", snapshot.defaultInputDeviceName);
    putOptional(json, "builtInInputDeviceID", snapshot.builtInInputDeviceID);
    json["systemDefaultInputIsBuiltIn"] = snapshot.systemDefaultInputIsBuiltIn;
}

void from_json(const nlohmann::json& json, MeetingMicRouteDiagnosticsSnapshot& snapshot) {
    snapshot = MeetingMicRouteDiagnosticsSnapshot{};
    json.at("outputRouteKind").get_to(snapshot.outputRouteKind);
    json.at("outputIsAmbiguousBluetooth").get_to(snapshot.outputIsAmbiguousBluetooth);
    getOptional(json, "selectedInputDeviceUID", snapshot.selectedInputDeviceUID);
    json.at("selectedInputDeviceResolved").get_to(snapshot.selectedInputDeviceResolved);
    getOptional(json, "preferredInputDeviceID", snapshot.preferredInputDeviceID);
    getOptional(json, "preferredInputDeviceName", snapshot.preferredInputDeviceName);
    getOptional(json, "defaultInputDeviceID", snapshot.defaultInputDeviceID);
    getOptional(json, "defaultInputDeviceName", snapshot.defaultInputDeviceName);
    getOptional(json, "builtInInputDeviceID", snapshot.builtInInputDeviceID);
    json.at("systemDefaultInputIsBuiltIn").get_to(snapshot.systemDefaultInputIsBuiltIn);
}

}  // namespace tandrel
