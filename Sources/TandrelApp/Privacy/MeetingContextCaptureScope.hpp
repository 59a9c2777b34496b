#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// What screen context one meeting may capture: the meeting application's windows, on a browser
// only the meeting's own page, never a sensitive application, under one consent grant. Plain
// value; any thread.
struct MeetingContextCaptureScope {
    std::string sourceBundleID;
    std::optional<std::string> normalizedMeetingURL;
    std::vector<std::string> configuredSensitiveBundleIDs;
    std::optional<UUID> authorizationIdentity;

    bool operator==(const MeetingContextCaptureScope&) const = default;

    // False for another application (letter case ignored) or a sensitive one; otherwise true
    // without a meeting URL, and with one only when the browser location is that meeting.
    bool permits(std::string_view bundleID, const std::optional<std::string>& browserURL) const;
};

}  // namespace tandrel
