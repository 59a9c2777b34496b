#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MeetingPolicyKit/Detection/MeetingURLNormalizer.hpp"
#include "TandrelApp/MeetingDetection/BrowserMeetingActivityCollector.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using Probe = BrowserDocumentURLProbeResult;
using Tab = BrowserActiveTabProbeResult;

const std::string chrome = "com.google.Chrome";
const std::string brave = "com.brave.Browser";
const std::string meetLink = "https://meet.google.com/abc-defg-hij";
const DetectionDate t0 = DetectionDate{} + std::chrono::seconds(1'800'000'000);

RunningAppSnapshot app(const std::string& bundleID, std::int32_t pid, bool active) { return {bundleID, bundleID + " app", pid, active}; }

Probe meetingIn(bool focused) { return {Probe::Meeting{*MeetingURLNormalizer::normalize(meetLink), focused}}; }

// A collector whose probes answer from the fields below and count their calls.
struct Probes {
    BrowserMeetingActivityCollector collector{{chrome, brave}, 30};
    std::map<std::string, Probe> documents;
    std::map<std::string, Tab> tabs;
    int documentCalls = 0;
    int tabCalls = 0;

    Probes() {
        collector.documentURLProbeProvider = [this](const RunningAppSnapshot& browser) {
            ++documentCalls;
            const auto found = documents.find(browser.bundleID);
            return found == documents.end() ? Probe{} : found->second;
        };
        collector.activeTabProbeResultProvider = [this](const RunningAppSnapshot& browser) {
            ++tabCalls;
            const auto found = tabs.find(browser.bundleID);
            return found == tabs.end() ? Tab{Tab::NoURL{}} : found->second;
        };
    }
    std::vector<BrowserMeetingContext> collect(const std::vector<RunningAppSnapshot>& apps, bool refresh, DetectionDate now,
                                               bool allowTab = false) {
        return collector.collect(apps, refresh, now, [allowTab](const std::string&) { return allowTab; });
    }
};

TEST(BrowserMeetingActivityCollector, ProbesOnlySupportedBrowsersAndOnlyInRefreshingPasses) {
    Probes probes;
    probes.documents["org.mozilla.firefox"] = meetingIn(true);
    EXPECT_TRUE(probes.collect({app("org.mozilla.firefox", 10, true)}, true, t0, true).empty());
    EXPECT_EQ(probes.documentCalls, 0);
    EXPECT_TRUE(probes.collect({app(chrome, 11, true)}, false, t0, true).empty());
    EXPECT_EQ(probes.documentCalls + probes.tabCalls, 0);
}

TEST(BrowserMeetingActivityCollector, ReportsFocusOnlyForTheFocusedWindowOfTheActiveBrowser) {
    struct Case {
        bool browserActive;
        bool windowFocused;
        bool expected;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        Probes probes;
        probes.documents[chrome] = meetingIn(c.windowFocused);
        const auto found = probes.collect({app(chrome, 11, c.browserActive)}, true, t0);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].isFocused, c.expected) << c.browserActive << c.windowFocused;
        EXPECT_EQ(found[0].pid, 11);
        EXPECT_EQ(found[0].url, "meet.google.com/abc-defg-hij");
    }
}

TEST(BrowserMeetingActivityCollector, KeepsAMeetingForThirtySecondsWhileItsBrowserRuns) {
    Probes probes;
    probes.documents[chrome] = meetingIn(true);
    ASSERT_EQ(probes.collect({app(chrome, 11, true)}, true, t0).size(), 1u);
    // Later passes without refresh report it, with the browser's current name, process and focus.
    const auto later = probes.collect({app(chrome, 12, false)}, false, addingSeconds(t0, 30));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].pid, 12);
    EXPECT_FALSE(later[0].isFocused);
    EXPECT_TRUE(probes.collect({app(chrome, 12, true)}, false, addingSeconds(t0, 30.01)).empty());
    EXPECT_EQ(probes.collector.cachedMeetingCount(), 0u);

    // A browser that quit loses its meeting at once.
    ASSERT_EQ(probes.collect({app(chrome, 11, true)}, true, t0).size(), 1u);
    EXPECT_TRUE(probes.collect({app(brave, 13, true)}, false, addingSeconds(t0, 1)).empty());
    EXPECT_EQ(probes.collector.cachedMeetingCount(), 0u);
}

TEST(BrowserMeetingActivityCollector, ATimedOutActiveTabKeepsTheCachedMeetingUnlessThePageContradictsIt) {
    Probes probes;
    probes.documents[chrome] = meetingIn(true);
    ASSERT_EQ(probes.collect({app(chrome, 11, true)}, true, t0).size(), 1u);

    // The page no longer reads as anything, the tab probe times out: the cached meeting stays
    // reported, also in refreshing passes that may not probe again, until it is 30 s old.
    probes.documents[chrome] = Probe{};
    probes.tabs[chrome] = Tab{Tab::TimedOut{}};
    EXPECT_EQ(probes.collect({app(chrome, 11, true)}, true, addingSeconds(t0, 5), true).size(), 1u);
    EXPECT_EQ(probes.collect({app(chrome, 11, true)}, true, addingSeconds(t0, 20), false).size(), 1u);
    EXPECT_TRUE(probes.collect({app(chrome, 11, true)}, true, addingSeconds(t0, 31), false).empty());

    // The focused window shows another page and the tab probe times out: the meeting is dropped.
    probes.documents[chrome] = meetingIn(true);
    ASSERT_EQ(probes.collect({app(chrome, 11, true)}, true, t0).size(), 1u);
    probes.documents[chrome] = Probe{Probe::NonMeetingDocument{true}};
    EXPECT_TRUE(probes.collect({app(chrome, 11, true)}, true, addingSeconds(t0, 1), true).empty());
    EXPECT_EQ(probes.collector.cachedMeetingCount(), 0u);

    // The tab probe finds the meeting the document probe missed.
    probes.documents[chrome] = Probe{};
    probes.tabs[chrome] = Tab{Tab::URL{meetLink}};
    const auto found = probes.collect({app(chrome, 11, true)}, true, addingSeconds(t0, 2), true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].isFocused);
    // A tab without a page drops it.
    probes.tabs[chrome] = Tab{Tab::NoURL{}};
    EXPECT_TRUE(probes.collect({app(chrome, 11, true)}, true, addingSeconds(t0, 3), true).empty());
    EXPECT_EQ(probes.collector.cachedMeetingCount(), 0u);
}

TEST(BrowserActiveTabProbeCompletion, KeepsTheFirstResultAndTimesOutAtTheDeadline) {
    BrowserActiveTabProbeCompletion answered;
    std::thread worker([&] { answered.resume(Tab{Tab::URL{meetLink}}); });
    worker.join();
    answered.resume(Tab{Tab::NoURL{}});
    const auto first = answered.wait(1s);
    ASSERT_TRUE(std::holds_alternative<Tab::URL>(first.value));

    BrowserActiveTabProbeCompletion late;
    EXPECT_TRUE(std::holds_alternative<Tab::TimedOut>(late.wait(10ms).value));
    late.resume(Tab{Tab::URL{meetLink}});  // dropped
    EXPECT_TRUE(std::holds_alternative<Tab::TimedOut>(late.wait(0ms).value));
}

}  // namespace
}  // namespace tandrel
