#pragma once

#include <optional>
#include <set>
#include <string>

#include "MeetingPolicyKit/Detection/DetectionDate.hpp"

namespace tandrel {

// The applications that the system names as using the microphone and the camera, as of one
// report of the attribution stream.
struct SensorAttributionSnapshot {
    std::set<std::string> micBundleIDs;
    std::set<std::string> cameraBundleIDs;
    std::optional<DetectionDate> observedAt;  // none in the empty snapshot

    static SensorAttributionSnapshot empty() { return {}; }
    bool operator==(const SensorAttributionSnapshot&) const = default;
};

}  // namespace tandrel
