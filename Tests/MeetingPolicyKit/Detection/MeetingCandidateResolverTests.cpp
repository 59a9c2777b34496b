#include "MeetingPolicyKit/Detection/MeetingCandidateResolver.hpp"

#include "DetectionTestSupport.hpp"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using Evidence = MeetingCandidate::Evidence;
using Platform = MeetingCandidate::Platform;

// Whole seconds since 1970 of `at(seconds)`, as session identities spell them.
std::string epochSeconds(double seconds) {
    return std::to_string(978'307'200 + 700'000'000 + static_cast<long long>(seconds));
}

BrowserMeetingContext tab(std::string bundleID, std::string appName, std::string normalizedID, Platform platform,
                          bool focused) {
    return BrowserMeetingContext{.bundleID = std::move(bundleID),
                                 .appName = std::move(appName),
                                 .pid = 300,
                                 .url = "https://" + normalizedID.substr(normalizedID.find(':') + 1),
                                 .normalizedID = std::move(normalizedID),
                                 .platform = platform,
                                 .isFocused = focused};
}

BrowserMeetingContext chromeZoomTab(bool focused) {
    return tab("com.google.Chrome", "Chrome", "zoom:zoom.us/j/1", Platform::zoom, focused);
}

AudioProcessActivity process(std::string bundleID, std::string appName, std::int32_t pid, bool input = true,
                             bool output = false) {
    return AudioProcessActivity{.pid = pid,
                                .bundleID = std::move(bundleID),
                                .appName = std::move(appName),
                                .isRunningInput = input,
                                .isRunningOutput = output,
                                .deviceIDs = {}};
}

const CalendarEventContext standup("E1", "Standup", at(-60), true);

MeetingSignalSnapshot signals(double seconds) {
    return MeetingSignalSnapshot{.micActive = false,
                                 .cameraActive = false,
                                 .calendarEvent = std::nullopt,
                                 .runningApps = {},
                                 .browserMeetings = {},
                                 .audioInputProcesses = {},
                                 .foregroundBundleID = std::nullopt,
                                 .now = at(seconds)};
}

class MeetingCandidateResolverTest : public testing::Test {
protected:
    MeetingCandidateResolver resolver{10};
};

TEST_F(MeetingCandidateResolverTest, FocusedTabWithoutAudio) {
    auto snapshot = signals(0);
    snapshot.browserMeetings = {chromeZoomTab(true)};
    snapshot.calendarEvent = standup;
    const auto candidate = resolver.resolve(snapshot);
    ASSERT_TRUE(candidate);
    EXPECT_EQ(*candidate, MeetingCandidate("zoom:zoom.us/j/1", Platform::zoom, "Chrome", "https://zoom.us/j/1",
                                           {Evidence::browserURL, Evidence::foregroundApp}, at(0), "Standup", standup,
                                           "com.google.Chrome", 300, std::nullopt));
    EXPECT_EQ(candidate->suppressionID, "zoom:zoom.us/j/1");

    // The session map was left alone: browser audio 5 s later starts a session of its own.
    auto audio = signals(5);
    audio.audioInputProcesses = {process("com.google.Chrome", "Google Chrome", 301)};
    EXPECT_EQ(resolver.resolve(audio)->id, "browser:com.google.Chrome:session:" + epochSeconds(5));
}

TEST_F(MeetingCandidateResolverTest, TabWithAudioIsKeyedByItsBrowserSession) {
    auto snapshot = signals(0);
    snapshot.micActive = true;
    snapshot.browserMeetings = {chromeZoomTab(false)};
    snapshot.audioInputProcesses = {process("com.google.Chrome.helper", "Chrome Helper", 0),
                                    process("com.google.Chrome", "Chrome", 301)};
    const auto withTab = resolver.resolve(snapshot);
    const std::string session = "browser:com.google.Chrome:session:" + epochSeconds(0);
    EXPECT_EQ(*withTab, MeetingCandidate("zoom:zoom.us/j/1", Platform::zoom, "Chrome", "https://zoom.us/j/1",
                                         {Evidence::micActive, Evidence::browserURL, Evidence::audioInputProcess},
                                         at(0), std::nullopt, std::nullopt, "com.google.Chrome", std::nullopt, session));

    // The same browser's audio without a usable tab keeps the session.
    snapshot.browserMeetings.clear();
    snapshot.now = at(8);
    const auto withoutTab = resolver.resolve(snapshot);
    EXPECT_EQ(withoutTab->id, session);
    EXPECT_EQ(withoutTab->sourcePID, 301);  // the browser's main process comes first
}

TEST_F(MeetingCandidateResolverTest, UnfocusedTabWithoutAudio) {
    auto snapshot = signals(0);
    snapshot.browserMeetings = {chromeZoomTab(false)};
    EXPECT_EQ(resolver.resolve(snapshot), std::nullopt);  // no media activity

    snapshot.micActive = true;
    EXPECT_EQ(resolver.resolve(snapshot), std::nullopt);  // no calendar event: the tab is ignored

    snapshot.calendarEvent = standup;
    const auto candidate = resolver.resolve(snapshot);
    EXPECT_EQ(*candidate,
              MeetingCandidate("cal:E1:zoom:zoom.us/j/1", Platform::zoom, "Chrome", "https://zoom.us/j/1",
                               {Evidence::micActive, Evidence::browserURL, Evidence::calendarEvent}, at(0), "Standup",
                               standup, "com.google.Chrome", 300, std::nullopt));
}

TEST_F(MeetingCandidateResolverTest, TabOrder) {
    struct Case {
        const char* name;
        std::vector<BrowserMeetingContext> tabs;
        std::string expectedID;  // the focused tab alone, the others with the calendar event
    };
    const std::vector<Case> cases{
        {"focused first",
         {tab("com.apple.Safari", "Safari", "teams:teams.live.com/a", Platform::teams, false),
          tab("com.google.Chrome", "Chrome", "webex:webex.com/b", Platform::webex, true)},
         "webex:webex.com/b"},
        {"Google Meet first",
         {tab("com.apple.Safari", "Safari", "teams:teams.live.com/a", Platform::teams, false),
          tab("com.google.Chrome", "Chrome", "googleMeet:meet.google.com/abc-defg-hij", Platform::googleMeet, false)},
         "cal:E:googleMeet:meet.google.com/abc-defg-hij"},
        {"browser name on one platform",
         {tab("com.apple.Safari", "Safari", "zoom:zoom.us/j/2", Platform::zoom, false),
          tab("com.brave.Browser", "Brave", "zoom:zoom.us/j/3", Platform::zoom, false)},
         "cal:E:zoom:zoom.us/j/3"},
        {"equal tabs keep list order",
         {tab("com.google.Chrome", "Chrome", "zoom:zoom.us/j/4", Platform::zoom, false),
          tab("com.google.Chrome", "Chrome", "zoom:zoom.us/j/5", Platform::zoom, false)},
         "cal:E:zoom:zoom.us/j/4"},
    };
    for (const auto& testCase : cases) {
        auto snapshot = signals(0);
        snapshot.micActive = true;
        snapshot.calendarEvent = CalendarEventContext("E", "T", std::nullopt, true);
        snapshot.browserMeetings = testCase.tabs;
        const auto candidate = resolver.resolve(snapshot);
        ASSERT_TRUE(candidate) << testCase.name;
        EXPECT_EQ(candidate->id, testCase.expectedID) << testCase.name;
    }
}

TEST_F(MeetingCandidateResolverTest, AuxiliaryBrowserProcessesBelongToTheirBrowser) {
    auto snapshot = signals(0);
    snapshot.foregroundBundleID = "com.google.Chrome";
    snapshot.audioInputProcesses = {process("COM.Google.Chrome.Helper", "Google Chrome Helper", 512)};
    const auto candidate = resolver.resolve(snapshot);
    EXPECT_EQ(*candidate, MeetingCandidate("browser:com.google.Chrome:session:" + epochSeconds(0), Platform::unknown,
                                           "Chrome", std::nullopt,
                                           {Evidence::audioInputProcess, Evidence::foregroundApp}, at(0), std::nullopt,
                                           std::nullopt, "com.google.Chrome", 512, std::nullopt));
    EXPECT_EQ(candidate->subtitle(), "Chrome");

    snapshot.audioInputProcesses = {process("com.google.ChromeHelper", "Other", 513)};
    EXPECT_EQ(resolver.resolve(snapshot), std::nullopt);
}

TEST_F(MeetingCandidateResolverTest, MeetingApplicationCapturingAudio) {
    struct Case {
        const char* name;
        std::vector<AudioProcessActivity> processes;
        std::optional<std::string> expectedBundleID;
    };
    const std::vector<Case> cases{
        {"Slack input only", {process("com.tinyspeck.slackmacgap", "Slack", 10)}, std::nullopt},
        {"Slack full duplex", {process("com.tinyspeck.slackmacgap", "Slack", 10, true, true)},
         "com.tinyspeck.slackmacgap"},
        {"Zoom beats weak Slack",
         {process("com.tinyspeck.slackmacgap", "Slack", 10, true, true), process("us.zoom.xos", "zoom.us", 11)},
         "us.zoom.xos"},
        {"WhatsApp input only", {process("net.whatsapp.WhatsApp", "WhatsApp", 12)}, "net.whatsapp.WhatsApp"},
        {"by name among strong apps",
         {process("us.zoom.xos", "Zoom", 13), process("com.microsoft.teams2", "Microsoft Teams", 14)},
         "com.microsoft.teams2"},
        {"not capturing", {process("us.zoom.xos", "Zoom", 15, false, true)}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        MeetingCandidateResolver fresh(10);
        auto snapshot = signals(0);
        snapshot.audioInputProcesses = testCase.processes;
        const auto candidate = fresh.resolve(snapshot);
        EXPECT_EQ(candidate ? candidate->sourceBundleID : std::nullopt, testCase.expectedBundleID) << testCase.name;
        if (candidate) {
            EXPECT_EQ(candidate->id, "app:" + *testCase.expectedBundleID + ":session:" + epochSeconds(0));
            EXPECT_EQ(candidate->evidence, (std::set{Evidence::dedicatedApp, Evidence::audioInputProcess}));
        }
    }
}

TEST_F(MeetingCandidateResolverTest, CalendarEventPrefersTheMeetingApplicationOverBrowserAudio) {
    auto snapshot = signals(0);
    snapshot.audioInputProcesses = {process("com.google.Chrome", "Chrome", 20), process("us.zoom.xos", "zoom.us", 21)};
    EXPECT_EQ(resolver.resolve(snapshot)->sourceBundleID, "com.google.Chrome");  // G

    snapshot.calendarEvent = standup;
    const auto candidate = resolver.resolve(snapshot);  // D
    EXPECT_EQ(*candidate, MeetingCandidate("cal:E1", Platform::zoom, "zoom.us", std::nullopt,
                                           {Evidence::calendarEvent, Evidence::audioInputProcess}, at(0), "Standup",
                                           standup, "us.zoom.xos", 21,
                                           "app:us.zoom.xos:session:" + epochSeconds(0)));

    snapshot.audioInputProcesses = {process("com.google.Chrome", "Chrome", 20)};
    const auto browser = resolver.resolve(snapshot);  // E
    EXPECT_EQ(*browser, MeetingCandidate("cal:E1", Platform::unknown, "Chrome", std::nullopt,
                                         {Evidence::calendarEvent, Evidence::audioInputProcess}, at(0), "Standup",
                                         standup, "com.google.Chrome", 20,
                                         "browser:com.google.Chrome:session:" + epochSeconds(0)));
    EXPECT_EQ(browser->subtitle(), "Standup");
}

TEST_F(MeetingCandidateResolverTest, CalendarOnlyNamesTheBestRunningMeetingApplication) {
    const auto app = [](std::string bundleID, bool active) {
        return RunningAppInfo{.bundleID = std::move(bundleID), .isActive = active};
    };
    struct Case {
        const char* name;
        std::vector<RunningAppInfo> running;
        Platform platform;
        std::string appName;
        std::optional<std::string> bundleID;
    };
    const std::vector<Case> cases{
        {"none running", {}, Platform::unknown, "Meeting", std::nullopt},
        {"only Slack", {app("com.tinyspeck.slackmacgap", true)}, Platform::unknown, "Meeting", std::nullopt},
        {"active Teams over Zoom",
         {app("us.zoom.xos", false), app("com.microsoft.teams2", true)},
         Platform::teams,
         "Teams",
         "com.microsoft.teams2"},
        {"inactive Zoom", {app("com.apple.Safari", true), app("us.zoom.xos", false)}, Platform::zoom, "Zoom",
         "us.zoom.xos"},
    };
    for (const auto& testCase : cases) {
        auto snapshot = signals(0);
        snapshot.micActive = true;
        snapshot.calendarEvent = standup;
        snapshot.runningApps = testCase.running;
        EXPECT_EQ(*resolver.resolve(snapshot),
                  MeetingCandidate("cal:E1", testCase.platform, testCase.appName, std::nullopt,
                                   {Evidence::micActive, Evidence::calendarEvent}, at(0), "Standup", standup,
                                   testCase.bundleID, std::nullopt, std::nullopt))
            << testCase.name;
    }
}

TEST_F(MeetingCandidateResolverTest, OwnApplicationIsNeverASource) {
    resolver.selfBundleID = "us.zoom.xos";
    auto snapshot = signals(0);
    snapshot.audioInputProcesses = {process("us.zoom.xos", "Zoom", 30)};
    EXPECT_EQ(resolver.resolve(snapshot), std::nullopt);
    snapshot.calendarEvent = standup;
    snapshot.runningApps = {RunningAppInfo{.bundleID = "us.zoom.xos", .isActive = true}};
    const auto candidate = resolver.resolve(snapshot);
    EXPECT_EQ(candidate->sourceBundleID, std::nullopt);
    EXPECT_EQ(candidate->appName, "Meeting");
    EXPECT_EQ(MeetingCandidateResolver(10).selfBundleID, "com.pavik.tandrel");
}

TEST_F(MeetingCandidateResolverTest, AppAudioSessionLivesForItsIdleTimeout) {
    auto snapshot = signals(0);
    snapshot.audioInputProcesses = {process("us.zoom.xos", "Zoom", 0)};
    const auto first = resolver.resolve(snapshot);
    EXPECT_EQ(first->sourcePID, std::nullopt);  // pid 0 is no process
    snapshot.now = at(9);
    EXPECT_EQ(resolver.resolve(snapshot)->id, first->id);
    snapshot.now = at(19);  // exactly at the timeout the session stays
    EXPECT_EQ(resolver.resolve(snapshot)->id, first->id);
    snapshot.now = at(30);  // 11 s after its last use
    EXPECT_EQ(resolver.resolve(snapshot)->id, "app:us.zoom.xos:session:" + epochSeconds(30));
}

}  // namespace
}  // namespace tandrel
