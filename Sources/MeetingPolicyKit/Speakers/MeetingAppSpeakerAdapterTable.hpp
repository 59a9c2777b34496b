#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// How one meeting application marks who speaks in its accessible tree: the phrases that mark the
// speaking element and the attributes (accessibility names "AXTitle", "AXDescription",
// "AXValue", ...) that may hold the person's name, both in the order they are tried.
struct MeetingAppSpeakerAdapter {
    std::string id;
    std::string displayName;
    std::vector<std::string> bundleIDs;
    bool requiresBrowser = false;
    std::vector<std::string> hostHints;
    std::vector<std::string> speakingIndicatorHints;
    std::vector<std::string> nameAttributeHints;
    std::vector<std::string> captionContainerHints;
};

struct MeetingAppSpeakerAdapterTable {
    std::vector<MeetingAppSpeakerAdapter> adapters;

    // Google Meet in a browser, Zoom and Microsoft Teams.
    static const MeetingAppSpeakerAdapterTable& defaultTable();

    // Compared lower-cased; Firefox counts here although meeting detection never probes it.
    static bool isBrowser(const std::optional<std::string>& bundleID);
    // The first adapter that matches: a browser adapter only for a browser showing a page whose
    // host contains one of its host hints, any other by its bundle ids (ignoring case).
    const MeetingAppSpeakerAdapter* adapter(const std::optional<std::string>& bundleID,
                                            const std::optional<std::string>& activeHost) const;
};

}  // namespace tandrel
