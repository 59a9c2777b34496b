#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tandrel {

// The route facts stored with a meeting: what the output was and which input the meeting
// microphone was to use. Optional members are written only when present; decoding requires
// outputRouteKind and the two flags, ignores unknown keys and throws nlohmann::json exceptions.
struct MeetingMicRouteDiagnosticsSnapshot {
    std::string outputRouteKind;  // "speaker-like", "headphone-like" or "unknown"
    bool outputIsAmbiguousBluetooth = false;
    std::optional<std::string> selectedInputDeviceUID;
    bool selectedInputDeviceResolved = true;
    std::optional<std::uint32_t> preferredInputDeviceID;
    std::optional<std::string> preferredInputDeviceName;
    std::optional<std::uint32_t> defaultInputDeviceID;
    std::optional<std::string> defaultInputDeviceName;
    std::optional<std::uint32_t> builtInInputDeviceID;
    bool systemDefaultInputIsBuiltIn = false;
    bool operator==(const MeetingMicRouteDiagnosticsSnapshot&) const = default;
};
void to_json(nlohmann::json& json, const MeetingMicRouteDiagnosticsSnapshot& snapshot);
void from_json(const nlohmann::json& json, MeetingMicRouteDiagnosticsSnapshot& snapshot);

}  // namespace tandrel
