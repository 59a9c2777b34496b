#include "MeetingPolicyKit/Detection/BrowserMeetingContext.hpp"

#include "MeetingPolicyKit/Detection/DetectionJSONObject.hpp"
#include "MeetingPolicyKit/Detection/DetectionText.hpp"

namespace tandrel {

bool operator==(const BrowserMeetingContext& lhs, const BrowserMeetingContext& rhs) {
    return lhs.bundleID == rhs.bundleID && canonicallyEqual(lhs.appName, rhs.appName) && lhs.pid == rhs.pid &&
           canonicallyEqual(lhs.url, rhs.url) && canonicallyEqual(lhs.normalizedID, rhs.normalizedID) &&
           lhs.platform == rhs.platform && lhs.isFocused == rhs.isFocused;
}

BrowserMeetingContext BrowserMeetingContext::fromJSON(const DetectionJSONObject& object) {
    return BrowserMeetingContext{
        .bundleID = object.required<std::string>("bundleID"),
        .appName = object.required<std::string>("appName"),
        .pid = object.optional<std::int32_t>("pid"),
        .url = object.required<std::string>("url"),
        .normalizedID = object.required<std::string>("normalizedID"),
        .platform = object.required<MeetingCandidate::Platform>("platform"),
        .isFocused = object.required<bool>("isFocused"),
    };
}

void to_json(nlohmann::json& json, const BrowserMeetingContext& tab) {
    json = nlohmann::json{
        {"bundleID", tab.bundleID},
        {"appName", tab.appName},
        {"url", tab.url},
        {"normalizedID", tab.normalizedID},
        {"platform", rawValue(tab.platform)},
        {"isFocused", tab.isFocused},
    };
    if (tab.pid) {
        json["pid"] = *tab.pid;
    }
}

}  // namespace tandrel
