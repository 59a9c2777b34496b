#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "MeetingPolicyKit/Speakers/MeetingAppSpeakerAdapterTable.hpp"

namespace tandrel {
namespace {

TEST(MeetingAppSpeakerAdapterTable, ChoosesTheAdapterByApplicationAndPageHost) {
    struct Case {
        std::optional<std::string> bundleID;
        std::optional<std::string> host;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"us.zoom.xos", std::nullopt, "zoom"},
        {"US.Zoom.XOS", std::nullopt, "zoom"},
        {"com.microsoft.teams2", std::nullopt, "teams"},
        {"com.microsoft.skype.teams", "meet.google.com", "teams"},
        {"com.google.Chrome", "meet.google.com", "google-meet"},
        {"org.mozilla.firefox", "MEET.GOOGLE.COM", "google-meet"},
        // A browser on another page, without a page, or an unknown application: no adapter.
        {"com.google.Chrome", "docs.google.com", std::nullopt},
        {"com.google.Chrome", std::nullopt, std::nullopt},
        {"com.google.Chrome", "", std::nullopt},
        {"org.gnome.Epiphany", "meet.google.com", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    const auto& table = MeetingAppSpeakerAdapterTable::defaultTable();
    for (const auto& c : cases) {
        const auto* adapter = table.adapter(c.bundleID, c.host);
        const std::optional<std::string> id = adapter ? std::optional(adapter->id) : std::nullopt;
        EXPECT_EQ(id, c.expected) << c.bundleID.value_or("(none)") << " " << c.host.value_or("(none)");
    }
    EXPECT_FALSE(MeetingAppSpeakerAdapterTable::isBrowser(std::nullopt));
    EXPECT_TRUE(MeetingAppSpeakerAdapterTable::isBrowser("COM.APPLE.SAFARI"));
}

}  // namespace
}  // namespace tandrel
