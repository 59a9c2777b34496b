#pragma once

#include <optional>
#include <string>

namespace tandrel {

// The front application's context for one dictation. Plain value.
struct DictationContext {
    std::string appName = "Unknown";
    std::string bundleID;
    // At most 200 characters before the caret; led by "..." when cut from the element's whole value.
    std::string documentContext;
    std::string selectedText;
    std::optional<std::string> url;  // the known browser's page, host and path only
    bool operator==(const DictationContext&) const = default;
};

// A meeting application's focused window: its place (screen coordinates, width and height above
// 0), its title and, for a known browser, its page.
struct MeetingFocusedWindow {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::string title;
    std::optional<std::string> browserURL;
    bool operator==(const MeetingFocusedWindow&) const = default;
};

}  // namespace tandrel
