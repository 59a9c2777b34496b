#include "MeetingPolicyKit/Detection/DetectionJSONObject.hpp"
#include "MeetingPolicyKit/Detection/DetectionRecordEncodingError.hpp"
#include "MeetingPolicyKit/Detection/DetectionTraceEvent.hpp"
#include "MeetingPolicyKit/Detection/DetectionTraceFixture.hpp"

#include "DetectionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tandrel {
namespace {

using nlohmann::json;
using Evidence = MeetingCandidate::Evidence;
using Platform = MeetingCandidate::Platform;

MeetingSignalSnapshot busySnapshot() {
    const auto process = [](std::int32_t pid, std::string bundleID) {
        return AudioProcessActivity{.pid = pid,
                                    .bundleID = std::move(bundleID),
                                    .appName = "App",
                                    .isRunningInput = true,
                                    .isRunningOutput = pid % 2 == 0,
                                    .deviceIDs = {static_cast<std::uint32_t>(pid)}};
    };
    return MeetingSignalSnapshot{
        .micActive = true,
        .cameraActive = false,
        .calendarEvent = CalendarEventContext("E1", "Standup", at(-30), true),
        .runningApps = {{"us.zoom.xos", false}, {"com.apple.Safari", true}, {"com.google.Chrome", false}},
        .browserMeetings = {BrowserMeetingContext{.bundleID = "com.apple.Safari",
                                                  .appName = "Safari",
                                                  .pid = 12,
                                                  .url = "https://meet.google.com/abc-defg-hij",
                                                  .normalizedID = "googleMeet:meet.google.com/abc-defg-hij",
                                                  .platform = Platform::googleMeet,
                                                  .isFocused = true}},
        .audioInputProcesses = {process(3, "us.zoom.xos"), process(2, "com.apple.Safari"), process(1, "b")},
        .foregroundBundleID = "com.apple.Safari",
        .now = at(42),
    };
}

DetectionTraceEvent recordedEvent() {
    auto context = MeetingAutoStopSignalContext::unavailable();
    context.audioAttributionRefreshed = true;
    context.runningAppBundleIDs = {"us.zoom.xos", "com.apple.Safari"};
    context.openMeetingURLs = {"meet.google.com/abc-defg-hij"};
    return DetectionTraceEvent{
        .offsetSeconds = 12.25,
        .snapshot = DetectionTraceSnapshot::capturing(busySnapshot()),
        .autoStopContext = context,
        .recordingState = {.detectionEnabled = true,
                           .isRecording = true,
                           .isStartingRecording = false,
                           .isCalendarNotificationVisible = false},
        .armAutoStopFromCandidate = false,
        .markRecordingStarted = true,
        .markUserDismissed = false,
        .markAutoDismissed = false,
        .expect = DetectionTraceEvent::Expectation{.hasCandidate = true,
                                                   .candidateID = "googleMeet:meet.google.com/abc-defg-hij",
                                                   .evidence = std::set{Evidence::browserURL, Evidence::micActive},
                                                   .autoStopVerdict = "keepRecording",
                                                   .promptAction = "none",
                                                   .promptReason = "recording"},
    };
}

TEST(DetectionTraceEvent, RoundTripsThroughAJSONLine) {
    const auto event = recordedEvent();
    const auto line = detectionTraceLine(event);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);  // one event, one line
    EXPECT_EQ(decodeDetectionJSONText<DetectionTraceEvent>(line), event);
    EXPECT_EQ(json::parse(line)["snapshot"]["calendarEvent"]["startDate"], 699999970.0);
}

TEST(DetectionTraceEvent, MinimalEventReadsTheDefaults) {
    const auto event = decodeDetectionJSONText<DetectionTraceEvent>(R"({"offsetSeconds":0,"snapshot":{}})");
    const DetectionTraceEvent expected{
        .offsetSeconds = 0,
        .snapshot = {.micActive = false,
                     .cameraActive = false,
                     .calendarEvent = std::nullopt,
                     .runningApps = {},
                     .browserMeetings = {},
                     .audioInputProcesses = {},
                     .foregroundBundleID = std::nullopt},
        .autoStopContext = std::nullopt,
        .recordingState = DetectionTraceEvent::RecordingState::defaults(),
        .armAutoStopFromCandidate = false,
        .markRecordingStarted = false,
        .markUserDismissed = false,
        .markAutoDismissed = false,
        .expect = std::nullopt,
    };
    EXPECT_EQ(event, expected);
    EXPECT_TRUE(event.recordingState.detectionEnabled);
    EXPECT_EQ(json(event), json::parse(R"({
        "offsetSeconds": 0.0,
        "snapshot": {"micActive": false, "cameraActive": false, "runningApps": [], "browserMeetings": [],
                     "audioInputProcesses": []},
        "recordingState": {"detectionEnabled": true, "isRecording": false, "isStartingRecording": false,
                           "isCalendarNotificationVisible": false},
        "armAutoStopFromCandidate": false, "markRecordingStarted": false, "markUserDismissed": false,
        "markAutoDismissed": false})"));
}

TEST(DetectionTraceEvent, PartialRecordingStateKeepsItsDefaults) {
    const auto recording = decodeDetectionJSONText<DetectionTraceEvent>(
        R"({"offsetSeconds":1,"snapshot":{},"recordingState":{"isRecording":true}})");
    EXPECT_EQ(recording.recordingState, (DetectionTraceEvent::RecordingState{.detectionEnabled = true,
                                                                             .isRecording = true,
                                                                             .isStartingRecording = false,
                                                                             .isCalendarNotificationVisible = false}));
    for (const std::string state : {"null", "{}"}) {
        const auto event = decodeDetectionJSONText<DetectionTraceEvent>(
            R"({"offsetSeconds":1,"snapshot":{},"recordingState":)" + state + "}");
        EXPECT_EQ(event.recordingState, DetectionTraceEvent::RecordingState::defaults()) << state;
    }
}

TEST(DetectionTraceEvent, Expectations) {
    const auto empty = decodeDetectionJSONText<DetectionTraceEvent::Expectation>("{}");
    EXPECT_EQ(empty, DetectionTraceEvent::Expectation{});
    EXPECT_EQ(json(empty), json::object());

    const auto repeated = decodeDetectionJSONText<DetectionTraceEvent::Expectation>(
        R"({"evidence":["micActive","browserURL","micActive"],"autoStopVerdict":"not a token"})");
    EXPECT_EQ(repeated.evidence, (std::set{Evidence::browserURL, Evidence::micActive}));
    EXPECT_EQ(repeated.autoStopVerdict, "not a token");

    EXPECT_THROW(decodeDetectionJSONText<DetectionTraceEvent::Expectation>(R"({"evidence":["microphone"]})"),
                 DetectionRecordDecodingError);
}

TEST(DetectionTraceEvent, FailuresNameTheKey) {
    struct Case {
        std::string text;
        std::string codingPath;
    };
    for (const auto& [text, codingPath] : std::vector<Case>{
             {R"({"snapshot":{}})", "offsetSeconds"},
             {R"({"offsetSeconds":0})", "snapshot"},
             {R"({"offsetSeconds":0,"snapshot":{"micActive":1}})", "snapshot.micActive"},
             {R"({"offsetSeconds":0,"snapshot":{"runningApps":[{"bundleID":"a","isActive":true},{"bundleID":"b"}]}})",
              "snapshot.runningApps[1].isActive"},
             {R"({"offsetSeconds":0,"snapshot":{},"autoStopContext":{"openMeetingURLs":"x"}})",
              "autoStopContext.openMeetingURLs"},
             {R"({"offsetSeconds":0,"snapshot":{},"expect":{"hasCandidate":"yes"}})", "expect.hasCandidate"},
         }) {
        try {
            decodeDetectionJSONText<DetectionTraceEvent>(text);
            ADD_FAILURE() << "decoded: " << text;
        } catch (const DetectionRecordDecodingError& error) {
            EXPECT_EQ(error.codingPath(), codingPath);
            EXPECT_NE(error.description().find(codingPath), std::string::npos) << error.description();
        }
    }
    EXPECT_THROW(decodeDetectionJSONText<DetectionTraceEvent>("{not json"), DetectionRecordDecodingError);
}

TEST(DetectionTraceEvent, NonFiniteOffsetCannotBeWritten) {
    auto event = recordedEvent();
    event.offsetSeconds = std::nan("");
    EXPECT_THROW(detectionTraceLine(event), DetectionRecordEncodingError);
}

TEST(DetectionTraceSnapshot, CapturesAndRebuildsTheSignals) {
    const auto live = busySnapshot();
    const auto captured = DetectionTraceSnapshot::capturing(live);
    EXPECT_EQ(captured.audioInputProcesses, live.audioInputProcesses);  // order kept
    EXPECT_EQ(captured.runningApps, live.runningApps);
    const auto rebuilt = captured.snapshot(at(99));
    EXPECT_EQ(rebuilt.now, at(99));
    EXPECT_EQ(DetectionTraceSnapshot::capturing(rebuilt), captured);
    EXPECT_EQ(rebuilt.calendarEvent, live.calendarEvent);
    EXPECT_EQ(rebuilt.browserMeetings, live.browserMeetings);
    EXPECT_EQ(rebuilt.foregroundBundleID, live.foregroundBundleID);
}

TEST(MeetingAutoStopSignalContext, EmptyObjectIsUnavailableAndAllKeysAreWritten) {
    EXPECT_EQ(decodeDetectionJSONText<MeetingAutoStopSignalContext>("{}"), MeetingAutoStopSignalContext::unavailable());
    EXPECT_EQ(json(MeetingAutoStopSignalContext::unavailable()).size(), 8u);
    EXPECT_THROW(decodeDetectionJSONText<MeetingAutoStopSignalContext>(R"({"audioAttributionRefreshed":"true"})"),
                 DetectionRecordDecodingError);
}

TEST(DetectionTraceFixture, WithoutOptionalBlocksReadsTheDefaults) {
    const auto fixture = decodeDetectionJSONText<DetectionTraceFixture>(
        R"({"scenario":"zoom-call","description":"A Zoom call ends","events":[{"offsetSeconds":0,"snapshot":{}}]})");
    EXPECT_EQ(fixture.formatVersion, 1);
    EXPECT_EQ(fixture.resolverConfig.appAudioSessionIdleTimeout, 10);
    EXPECT_EQ(fixture.autoStopConfig, (DetectionTraceFixture::AutoStopConfig{120, 3, 2, 2}));
    EXPECT_EQ(fixture.promptConfig, (DetectionTraceFixture::PromptConfig{1.0, 2.5, 120}));
    EXPECT_EQ(fixture.events.size(), 1u);
    const auto written = json(fixture);
    EXPECT_EQ(written["formatVersion"], 1);
    EXPECT_EQ(written["autoStopConfig"].size(), 4u);
    EXPECT_EQ(decodeDetectionJSON<DetectionTraceFixture>(written), fixture);
}

TEST(DetectionTraceFixture, KeepsItsVersionAndPartialConfigs) {
    const auto fixture = decodeDetectionJSONText<DetectionTraceFixture>(
        R"({"formatVersion":7,"scenario":"s","description":"d","events":[],
            "autoStopConfig":{"gracePeriod":60},"promptConfig":null,"resolverConfig":{}})");
    EXPECT_EQ(fixture.formatVersion, 7);
    EXPECT_EQ(json(fixture)["formatVersion"], 7);
    EXPECT_EQ(fixture.autoStopConfig, (DetectionTraceFixture::AutoStopConfig{60, 3, 2, 2}));
    EXPECT_EQ(fixture.promptConfig, DetectionTraceFixture::PromptConfig::defaults());
    EXPECT_EQ(fixture.resolverConfig, DetectionTraceFixture::ResolverConfig::defaults());
}

TEST(DetectionTraceFixture, RequiredKeysAndBadEventsFailTheWholeFixture) {
    for (const std::string text : {
             R"({"description":"d","events":[]})",
             R"({"scenario":"s","events":[]})",
             R"({"scenario":"s","description":"d"})",
             R"({"scenario":"s","description":"d","events":[{"snapshot":{}}]})",
             R"({"scenario":"s","description":"d","events":[{"offsetSeconds":0,"snapshot":{"browserMeetings":[
                 {"bundleID":"b","appName":"a","url":"u","normalizedID":"n","platform":"skype","isFocused":true}]}}]})",
         }) {
        EXPECT_THROW(decodeDetectionJSONText<DetectionTraceFixture>(text), DetectionRecordDecodingError) << text;
    }
}

}  // namespace
}  // namespace tandrel
