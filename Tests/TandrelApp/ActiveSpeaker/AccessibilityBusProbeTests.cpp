// The accessible trees of real applications on the private session's accessibility bus
// (scripts/with-test-services): a Qt window, which Qt serves over AT-SPI itself, and a stand-in
// browser that serves documents as browsers do.
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/Accessibility/AccessibilityTree.hpp"
#include "TandrelApp/ActiveSpeaker/Support/AccessibleApplicationProcess.hpp"
#include "TandrelApp/ActiveSpeaker/AccessibleWindows.hpp"
#include "TandrelApp/ActiveSpeaker/ActiveSpeakerAXProbe.hpp"
#include "TandrelApp/MeetingDetection/BrowserMeetingActivityCollector.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using platform::AccessibleText;
using testing::AccessibleApplication;
using testing::connectedTree;

// The application element, once the process has registered it.
std::optional<platform::AccessibleElement> applicationOf(platform::AccessibilityTree& tree, std::int32_t pid) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (auto application = tree.application(pid)) {
            return application;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

TEST(AccessibilityBusProbe, ReadsTheSpeakerFromAQtMeetingWindow) {
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X server (DISPLAY is unset)");
    }
    auto tree = connectedTree();
    if (!tree) {
        TANDREL_MISSING_SERVICE("the session bus launches no accessibility bus");
    }
    AccessibleApplication window(TANDREL_MEETING_WINDOW);
    ASSERT_TRUE(window.waitUntilReady());
    const auto application = applicationOf(*tree, window.pid());
    ASSERT_TRUE(application.has_value());
    const auto windows = AccessibleWindows::windows(*tree, *application);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(tree->text(windows[0], AccessibleText::name), "Zoom Meeting");

    const auto sample = ActiveSpeakerAXProbe::sample(MeetingAppSpeakerAdapterTable::defaultTable(), tree.get(),
                                                     ActiveSpeakerAXProbe::FrontmostApplication{"us.zoom.xos", window.pid()});
    // The "You" tile is marked speaking first but its name is reserved.
    EXPECT_EQ(sample.name, "Alice Smith");
    // Another application in front: nothing, and no error.
    EXPECT_EQ(ActiveSpeakerAXProbe::sample(MeetingAppSpeakerAdapterTable::defaultTable(), tree.get(),
                                           ActiveSpeakerAXProbe::FrontmostApplication{"org.gnome.TextEditor", window.pid()})
                  .name,
              std::nullopt);
}

TEST(AccessibilityBusProbe, ReadsTheShowingPageOfEachBrowserWindowAndTheMeetSpeaker) {
    auto tree = connectedTree();
    if (!tree) {
        TANDREL_MISSING_SERVICE("the session bus launches no accessibility bus");
    }
    AccessibleApplication browser(TANDREL_BROWSER_STAND_IN);
    ASSERT_TRUE(browser.waitUntilReady());
    const auto application = applicationOf(*tree, browser.pid());
    ASSERT_TRUE(application.has_value());

    const auto windows = AccessibleWindows::windows(*tree, *application);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(AccessibleWindows::documentURL(*tree, windows[0]), "https://mail.example.com/inbox");
    // The background tab's Zoom link is not showing; the Meet tab is.
    EXPECT_EQ(AccessibleWindows::documentURL(*tree, windows[1]), "https://meet.google.com/abc-defg-hij");
    EXPECT_EQ(AccessibleWindows::focusedWindow(*tree, *application), windows[1]);
    EXPECT_EQ(ActiveSpeakerAXProbe::frontmostBrowserHost(*tree, *application), "meet.google.com");

    const auto sample = ActiveSpeakerAXProbe::sample(MeetingAppSpeakerAdapterTable::defaultTable(), tree.get(),
                                                     ActiveSpeakerAXProbe::FrontmostApplication{"com.google.Chrome", browser.pid()});
    EXPECT_EQ(sample.name, "Frank Hill");
    // A process that serves no tree gives nothing.
    EXPECT_EQ(tree->application(1), std::nullopt);
}

TEST(AccessibilityBusProbe, TheBrowserCollectorFindsTheMeetingPageThroughEitherProbe) {
    auto tree = connectedTree();
    if (!tree) {
        TANDREL_MISSING_SERVICE("the session bus launches no accessibility bus");
    }
    AccessibleApplication browser(TANDREL_BROWSER_STAND_IN);
    ASSERT_TRUE(browser.waitUntilReady());
    ASSERT_TRUE(applicationOf(*tree, browser.pid()).has_value());
    const std::string chrome = "com.google.Chrome";
    const std::vector<RunningAppSnapshot> running{{chrome, "Chrome", browser.pid(), true}};
    const auto now = std::chrono::system_clock::now();

    // The document probe, as the running system uses it: the focused window's showing tab.
    BrowserMeetingActivityCollector documents({chrome}, 30);
    const auto found = documents.collect(running, true, now, [](const std::string&) { return false; });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].url, "meet.google.com/abc-defg-hij");
    EXPECT_TRUE(found[0].isFocused);
    EXPECT_EQ(found[0].pid, browser.pid());

    // The active-tab probe alone, within its deadline.
    BrowserMeetingActivityCollector tabs({chrome}, 30);
    tabs.documentURLProbeProvider = [](const RunningAppSnapshot&) { return BrowserDocumentURLProbeResult{}; };
    int asked = 0;
    const auto viaTab = tabs.collect(running, true, now, [&](const std::string&) { return ++asked == 1; });
    ASSERT_EQ(viaTab.size(), 1u);
    EXPECT_EQ(viaTab[0].normalizedID, found[0].normalizedID);

    // A browser process that serves no tree: no evidence, no error.
    BrowserMeetingActivityCollector absent({chrome}, 30);
    EXPECT_TRUE(absent.collect({{chrome, "Chrome", 1, true}}, true, now, [](const std::string&) { return true; }).empty());
}

}  // namespace
}  // namespace tandrel
