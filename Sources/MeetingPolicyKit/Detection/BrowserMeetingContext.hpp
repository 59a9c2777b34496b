#pragma once

#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel {

class DetectionJSONObject;

// One browser tab whose address is a recognised meeting link.
struct BrowserMeetingContext {
    std::string bundleID;  // of the browser
    std::string appName;   // the browser's display name
    std::optional<std::int32_t> pid;
    std::string url;           // the tab's meeting link as collected
    std::string normalizedID;  // `NormalizedMeetingURL::id` of the link
    MeetingCandidate::Platform platform;
    bool isFocused;

    friend bool operator==(const BrowserMeetingContext& lhs, const BrowserMeetingContext& rhs);

    static BrowserMeetingContext fromJSON(const DetectionJSONObject& object);
};

void to_json(nlohmann::json& json, const BrowserMeetingContext& tab);

}  // namespace tandrel
