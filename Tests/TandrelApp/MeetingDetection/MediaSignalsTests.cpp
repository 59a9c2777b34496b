// The media session tracker, the media signal filter and the application identity table.
#include <gtest/gtest.h>

#include <chrono>

#include "TandrelApp/MeetingDetection/AudioProcessAttributionCollector.hpp"
#include "TandrelApp/MeetingDetection/LinuxApplicationIdentities.hpp"
#include "TandrelApp/MeetingDetection/MeetingMediaSessionTracker.hpp"
#include "TandrelApp/MeetingDetection/MeetingMediaSignalFilter.hpp"

namespace tandrel {
namespace {

using Evidence = MeetingCandidate::Evidence;
using Platform = MeetingCandidate::Platform;

const DetectionDate start = DetectionDate{} + std::chrono::seconds(1'700'000'000);

DetectionDate at(double seconds) { return addingSeconds(start, seconds); }

MeetingSignalSnapshot snapshotAt(double seconds, std::vector<AudioProcessActivity> processes = {}) {
    return MeetingSignalSnapshot{.micActive = false, .cameraActive = false, .calendarEvent = std::nullopt,
                                 .runningApps = {}, .browserMeetings = {}, .audioInputProcesses = std::move(processes),
                                 .foregroundBundleID = std::nullopt, .now = at(seconds)};
}

MeetingCandidate browserRoom(double seconds, std::optional<std::string> url, std::set<Evidence> evidence) {
    return MeetingCandidate("candidate-" + url.value_or("none"), Platform::googleMeet, "Chrome", url, std::move(evidence),
                            at(seconds), std::nullopt, std::nullopt, "com.google.Chrome", 42, std::nullopt);
}

AudioProcessActivity capturing(std::string bundleID, std::int32_t pid = 7) {
    return AudioProcessActivity{pid, std::move(bundleID), "App", true, false, {}};
}

TEST(MeetingMediaSessionTrackerTest, ARoomKeepsItsIdentityWithinTheQuietWindowAndAQuietOneStartsAgain)
{
    MeetingMediaSessionTracker tracker(30);
    const std::string meet = "https://meet.example/abc-defg-hij";
    const auto first =
        tracker.stabilize(browserRoom(0, meet, {Evidence::browserURL, Evidence::micActive}), snapshotAt(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, "meeting-session:browser:com.google.Chrome:room:" + meet + ":1700000000");
    EXPECT_EQ(first->suppressionID, first->id);
    EXPECT_EQ(first->sourcePID, 42);

    // 20 s later: the same session, its start, and the evidence of both passes.
    const auto second =
        tracker.stabilize(browserRoom(20, meet, {Evidence::browserURL, Evidence::cameraActive}), snapshotAt(20));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, first->id);
    EXPECT_EQ(second->startedAt, at(0));
    EXPECT_EQ(second->evidence, (std::set{Evidence::browserURL, Evidence::micActive, Evidence::cameraActive}));

    // 31 s after that pass: the session has gone quiet; a new one starts in its place.
    const auto third = tracker.stabilize(browserRoom(51, meet, {Evidence::browserURL, Evidence::micActive}), snapshotAt(51));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->id, "meeting-session:browser:com.google.Chrome:room:" + meet + ":1700000051");
    EXPECT_EQ(third->startedAt, at(51));
}

TEST(MeetingMediaSessionTrackerTest, BareMicrophoneUseOfABrowserJoinsItsLiveRoomUntilThatRoomExpires)
{
    const std::string meet = "https://meet.example/abc-defg-hij";
    struct Case {
        double later;
        std::string expectedKey;
    };
    for (const Case& c : {Case{10, "browser:com.google.Chrome:room:" + meet}, Case{40, "browser:com.google.Chrome:media"}}) {
        MeetingMediaSessionTracker tracker(30);
        const auto room = tracker.stabilize(browserRoom(0, meet, {Evidence::browserURL, Evidence::micActive}), snapshotAt(0));
        const auto bare = tracker.stabilize(browserRoom(c.later, std::nullopt, {Evidence::micActive}), snapshotAt(c.later));
        ASSERT_TRUE(room && bare);
        EXPECT_TRUE(bare->id.starts_with("meeting-session:" + c.expectedKey + ":")) << bare->id;
        EXPECT_EQ(bare->id == room->id, c.later < 30);
        // A continued session keeps the URL it had; the platform of the room stays.
        EXPECT_EQ(bare->url, c.later < 30 ? std::optional<std::string>(meet) : std::nullopt);
    }
}

TEST(MeetingMediaSessionTrackerTest, OnlyMediaBackedCandidatesOpenSessions)
{
    const auto dedicated = [](std::optional<std::string> bundleID, std::string id) {
        return MeetingCandidate(std::move(id), Platform::zoom, "Zoom", std::nullopt, {Evidence::dedicatedApp}, at(0),
                                std::nullopt, std::nullopt, std::move(bundleID), std::nullopt, std::nullopt);
    };
    struct Case {
        const char* name;
        MeetingCandidate candidate;
        std::vector<AudioProcessActivity> processes;
        std::optional<std::string> expectedID;  // none: returned unchanged
    };
    const std::vector<Case> cases{
        {"no audio process of the app", dedicated("us.zoom.xos", "zoom"), {capturing("com.other")}, std::nullopt},
        {"a nested helper captures, any case", dedicated("us.zoom.xos", "zoom"), {capturing("US.ZOOM.XOS.Helper")},
         "meeting-session:app:us.zoom.xos:1700000000"},
        {"same prefix without a dot", dedicated("us.zoom.xos", "zoom"), {capturing("us.zoom.xosx")}, std::nullopt},
        {"no bundle id, session-like id", dedicated(std::nullopt, "app:x"), {}, std::nullopt},
        {"no bundle id, other id", dedicated(std::nullopt, "calendar:1"), {capturing("us.zoom.xos")}, std::nullopt},
    };
    for (const Case& c : cases) {
        MeetingMediaSessionTracker tracker(30);
        const auto result = tracker.stabilize(c.candidate, snapshotAt(0, c.processes));
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->id, c.expectedID.value_or(c.candidate.id)) << c.name;
        EXPECT_EQ(tracker.sessionCount(), c.expectedID ? 1U : 0U) << c.name;
    }
}

TEST(MeetingMediaSessionTrackerTest, APassWithoutCandidatePrunesAndAContinuedSessionKeepsWhatTheNewPassLacks)
{
    MeetingMediaSessionTracker tracker(30);
    const CalendarEventContext event("event-1", "Weekly", at(0), true);
    const MeetingCandidate withEvent("a", Platform::zoom, "Zoom", std::nullopt, {Evidence::micActive}, at(0), "Weekly",
                                     event, "us.zoom.xos", 9, std::nullopt);
    const MeetingCandidate bare("a", Platform::unknown, "Zoom Meeting", std::nullopt, {Evidence::audioInputProcess}, at(5),
                                std::nullopt, std::nullopt, "us.zoom.xos", 9, std::nullopt);
    tracker.stabilize(withEvent, snapshotAt(0));
    const auto continued = tracker.stabilize(bare, snapshotAt(5));
    ASSERT_TRUE(continued);
    EXPECT_EQ(continued->platform, Platform::zoom);
    EXPECT_EQ(continued->appName, "Zoom Meeting");
    EXPECT_EQ(continued->calendarEvent, event);
    EXPECT_EQ(continued->meetingTitle, "Weekly");

    EXPECT_EQ(tracker.stabilize(std::nullopt, snapshotAt(36)), std::nullopt);
    EXPECT_EQ(tracker.sessionCount(), 0U);
}

TEST(MeetingMediaSignalFilterTest, OurOwnUseIsRemovedAndAnyOtherUserCounts)
{
    const std::string self = "com.pavik.tandrel";
    const auto sensors = [](std::set<std::string> mic, std::set<std::string> cam) {
        return SensorAttributionSnapshot{std::move(mic), std::move(cam), at(0)};
    };
    struct Case {
        const char* name;
        bool deviceMic;
        bool camera;
        std::vector<AudioProcessActivity> processes;
        SensorAttributionSnapshot sensors;
        std::string selfID;
        bool expectedMic;
        bool expectedCamera;
        std::size_t expectedProcesses;
    };
    const std::vector<Case> cases{
        {"device mic explained by ourselves", true, false, {capturing(self)}, {}, self, false, false, 0},
        {"our helper and upper case are ours", true, false, {capturing(self + ".helper"), capturing("COM.PAVIK.TANDREL")},
         {}, self, false, false, 0},
        {"same prefix without dot is someone else", false, false, {capturing(self + "x")}, {}, self, true, false, 1},
        {"sensor names another app", false, false, {}, sensors({"us.zoom.xos"}, {}), self, true, false, 0},
        {"sensor names only us", true, false, {}, sensors({self}, {}), self, false, false, 0},
        {"camera used only by us", false, true, {}, sensors({}, {self}), self, false, false, 0},
        {"camera without attribution", false, true, {}, {}, self, false, true, 0},
        {"empty own id removes nothing", true, false, {capturing(self)}, sensors({}, {"x"}), "", true, true, 1},
    };
    for (const Case& c : cases) {
        const auto signals = MeetingMediaSignalFilter::apply(c.deviceMic, c.camera, c.processes, c.sensors, c.selfID);
        EXPECT_EQ(signals.micActive, c.expectedMic) << c.name;
        EXPECT_EQ(signals.cameraActive, c.expectedCamera) << c.name;
        EXPECT_EQ(signals.audioInputProcesses.size(), c.expectedProcesses) << c.name;
    }
}

TEST(LinuxApplicationIdentitiesTest, TheShippedTableNamesMeetingAppsAndAnUnknownAppKeepsItsOwnID)
{
    const auto& table = LinuxApplicationIdentities::shipped();
    using App = LinuxApplicationIdentities::Application;
    const auto app = [](std::optional<std::string> flatpak, std::optional<std::string> desktop,
                        std::optional<std::string> binary) { return App{flatpak, desktop, binary}; };
    struct Case {
        App app;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {app({}, {}, "zoom"), "us.zoom.xos"},
        {app("com.slack.Slack", {}, "something"), "com.tinyspeck.slackmacgap"},
        {app({}, "google-chrome", {}), "com.google.Chrome"},
        {app("org.example.Unknown", "unknown", "unknown"), "org.example.Unknown"},
        {app({}, "org.example.Editor", "editor"), "org.example.Editor"},
        {app({}, {}, "parecord"), "parecord"},
        {app({}, {}, {}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.bundleID(c.app), c.expected);
    }
    EXPECT_THROW(LinuxApplicationIdentities::parse(R"({"applications": {}})"), std::exception);
    EXPECT_THROW(LinuxApplicationIdentities::parse(
                     R"({"applications": [{"bundle_id": "a", "flatpak_ids": [], "desktop_ids": [], "binaries": ["x"]},
                                           {"bundle_id": "b", "flatpak_ids": [], "desktop_ids": [], "binaries": ["x"]}]})"),
                 std::invalid_argument);
}

TEST(AudioProcessAttributionCollectorTest, RecordStreamsBecomeOneActivityPerProcess)
{
    const AudioProcessAttributionCollector collector("com.pavik.tandrel", LinuxApplicationIdentities::shipped(), 500);
    using platform::SoundSourceOutput;
    using platform::SoundStreamOwner;
    const auto owner = [](std::optional<std::int64_t> pid, std::optional<std::string> binary,
                          std::optional<std::string> name = std::nullopt) {
        SoundStreamOwner result;
        result.processID = pid;
        result.processBinary = std::move(binary);
        result.applicationName = std::move(name);
        return result;
    };
    const auto record = [](std::uint32_t source, SoundStreamOwner who, bool corked = false) {
        SoundSourceOutput output;
        output.sourceIndex = source;
        output.owner = std::move(who);
        output.corked = corked;
        return output;
    };
    const std::vector<SoundSourceOutput> records{
        record(0, owner(77, "/opt/zoom/zoom", "ZOOM VoiceEngine")),
        record(3, owner(77, "zoom")),
        record(0, owner(500, "TandrelAppMeetingDetectionTests")),
        record(0, owner(88, "parecord"), true),
        record(0, owner(std::nullopt, "anonymous")),
        record(1, owner(99, std::nullopt)),
    };
    const std::vector<std::pair<SoundStreamOwner, bool>> playback{{owner(77, {}), false}, {owner(99, {}), true}};
    const auto processes = collector.describe(records, playback);
    ASSERT_EQ(processes.size(), 3U);
    EXPECT_EQ(processes[0], (AudioProcessActivity{77, "us.zoom.xos", "ZOOM VoiceEngine", true, true, {1, 4}}));
    EXPECT_EQ(processes[1], (AudioProcessActivity{500, "com.pavik.tandrel", "com.pavik.tandrel", true, false, {1}}));
    // Nothing names the process: its pid stands for it; a paused playback stream does not count.
    EXPECT_EQ(processes[2], (AudioProcessActivity{99, "pid:99", "pid:99", true, false, {2}}));
}

}  // namespace
}  // namespace tandrel
