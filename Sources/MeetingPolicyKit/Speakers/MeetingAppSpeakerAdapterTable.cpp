#include "MeetingPolicyKit/Speakers/MeetingAppSpeakerAdapterTable.hpp"

#include <algorithm>
#include <array>

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

const MeetingAppSpeakerAdapterTable& MeetingAppSpeakerAdapterTable::defaultTable() {
    static const MeetingAppSpeakerAdapterTable table{{
        {"google-meet", "Google Meet", {}, true, {"meet.google.com"}, {"is speaking", "speaking", "presenting"},
         {"AXDescription", "AXTitle", "AXValue"}, {"captions", "live caption"}},
        {"zoom", "Zoom", {"us.zoom.xos"}, false, {}, {"is speaking", "active speaker", "speaking"},
         {"AXTitle", "AXDescription", "AXValue"}, {"closed caption", "caption"}},
        {"teams", "Microsoft Teams", {"com.microsoft.teams", "com.microsoft.teams2", "com.microsoft.skype.teams"}, false, {},
         {"is speaking", "speaking", "unmuted, speaking"}, {"AXTitle", "AXDescription", "AXValue"}, {"live captions", "caption"}},
    }};
    return table;
}

bool MeetingAppSpeakerAdapterTable::isBrowser(const std::optional<std::string>& bundleID) {
    static constexpr std::array<std::string_view, 6> browsers{"com.google.chrome", "com.apple.safari",
                                                              "company.thebrowser.browser", "org.mozilla.firefox",
                                                              "com.brave.browser", "com.microsoft.edgemac"};
    return bundleID && std::ranges::find(browsers, asciiLowercased(*bundleID)) != browsers.end();
}

const MeetingAppSpeakerAdapter* MeetingAppSpeakerAdapterTable::adapter(const std::optional<std::string>& bundleID,
                                                                       const std::optional<std::string>& activeHost) const {
    const std::string bundle = bundleID ? asciiLowercased(*bundleID) : std::string();
    const std::string host = activeHost ? asciiLowercased(*activeHost) : std::string();
    for (const auto& candidate : adapters) {
        if (candidate.requiresBrowser) {
            if (isBrowser(bundleID) && !host.empty() && std::ranges::any_of(candidate.hostHints, [&](const std::string& hint) {
                    return host.find(asciiLowercased(hint)) != std::string::npos;
                })) {
                return &candidate;
            }
        } else if (!bundle.empty() && std::ranges::any_of(candidate.bundleIDs, [&](const std::string& id) {
                       return asciiLowercased(id) == bundle;
                   })) {
            return &candidate;
        }
    }
    return nullptr;
}

}  // namespace tandrel
