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
#include "Platform/Process/ChildProcess.hpp"
#include "TandrelApp/ActiveSpeaker/AccessibleWindows.hpp"
#include "TandrelApp/ActiveSpeaker/ActiveSpeakerAXProbe.hpp"
#include "TandrelApp/MeetingDetection/BrowserMeetingActivityCollector.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using platform::AccessibleText;

// A fixture program that prints "ready" once its tree is served.
class AccessibleApplication {
public:
    explicit AccessibleApplication(const std::string& program) : process_(program, {}) {
        process_.onOutput = [this](const std::string& chunk) {
            std::lock_guard guard(lock_);
            output_ += chunk;
            changed_.notify_all();
        };
        process_.onExit = [this] {
            std::lock_guard guard(lock_);
            exited_ = true;
            changed_.notify_all();
        };
        process_.run();
    }
    ~AccessibleApplication() { process_.terminate(); }

    bool waitUntilReady() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 20s, [&] { return exited_ || output_.find("ready") != std::string::npos; }) && !exited_;
    }
    std::int32_t pid() const { return process_.processID(); }

private:
    platform::ChildProcess process_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::string output_;
    bool exited_ = false;
};

// A desktop session starts its accessibility bus at login; the private test session starts it
// here, through the session bus's activation of the launcher.
std::unique_ptr<platform::AccessibilityTree> connectedTree() {
    sd_bus* bus = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_open_user(&bus) >= 0) {
        sd_bus_call_method(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", &error, &reply, "");
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return platform::connectAccessibilityTree(2s);
}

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
