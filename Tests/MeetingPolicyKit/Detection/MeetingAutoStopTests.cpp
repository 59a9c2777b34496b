#include "MeetingPolicyKit/Detection/MeetingAutoStopPolicy.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopTracker.hpp"

#include "DetectionTestSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel {
namespace {

using Evidence = MeetingCandidate::Evidence;
using Signal = MeetingAutoStopEndSignal;
using Verdict = MeetingAutoStopVerdict;
using StopReason = MeetingAutoStopStopReason;

const std::string zoomApp = "us.zoom.xos";
const std::string chrome = "com.google.Chrome";

MeetingCandidate zoomMeeting() {
    return candidateWith("app:us.zoom.xos:session:1", {Evidence::audioInputProcess, Evidence::dedicatedApp});
}

MeetingCandidate chromeTab(std::set<Evidence> evidence = {Evidence::browserURL, Evidence::audioInputProcess}) {
    return MeetingCandidate("zoom:zoom.us/j/1", MeetingCandidate::Platform::zoom, "Chrome", "zoom.us/j/1",
                            std::move(evidence), at(0), std::nullopt, std::nullopt, chrome, 77,
                            "browser:com.google.Chrome:session:1");
}

MeetingAutoStopSignalContext context(std::set<std::string> running, std::set<std::string> input = {},
                                     bool attributionFresh = true) {
    auto result = MeetingAutoStopSignalContext::unavailable();
    result.runningAppBundleIDs = std::move(running);
    result.activeInputBundleIDs = std::move(input);
    result.audioAttributionRefreshed = attributionFresh;
    return result;
}

// Contexts that never give an end signal: nothing is known about running applications.
const MeetingAutoStopSignalContext noEndSignal = MeetingAutoStopSignalContext::unavailable();

class MeetingAutoStopTrackerTest : public testing::Test {
protected:
    Verdict observe(const std::optional<MeetingCandidate>& candidate, const MeetingAutoStopSignalContext& signals,
                    double seconds) {
        return tracker.observe(candidate, signals, at(seconds), 30, 3, 2, 2);
    }

    void armAndSee(const MeetingCandidate& candidate, const MeetingAutoStopSignalContext& signals, double seconds) {
        tracker.arm(MeetingAutoStopSource::fromCandidate(candidate));
        EXPECT_EQ(observe(candidate, signals, seconds), Verdict::keepRecording());
    }

    MeetingAutoStopTracker tracker;
};

TEST_F(MeetingAutoStopTrackerTest, DisarmedTrackerKeepsRecordingAndChangesNothing) {
    EXPECT_EQ(observe(std::nullopt, context({"x"}), 0), Verdict::keepRecording());
    EXPECT_EQ(observe(zoomMeeting(), noEndSignal, 1), Verdict::keepRecording());
    EXPECT_EQ(tracker, MeetingAutoStopTracker());
}

TEST_F(MeetingAutoStopTrackerTest, NothingCountsBeforeTheMeetingWasSeen) {
    tracker.arm(MeetingAutoStopSource::fromCandidate(zoomMeeting()));
    for (const double seconds : {0.0, 40.0, 80.0, 120.0}) {
        EXPECT_EQ(observe(std::nullopt, context({"com.apple.Safari"}), seconds), Verdict::keepRecording());
    }
    EXPECT_EQ(tracker.consecutiveMisses(), 0);
    EXPECT_EQ(tracker.firstMissAt(), std::nullopt);
}

TEST_F(MeetingAutoStopTrackerTest, SustainedAbsenceStopsAfterTheGracePeriod) {
    armAndSee(zoomMeeting(), noEndSignal, -5);
    EXPECT_EQ(observe(std::nullopt, noEndSignal, 0), Verdict::keepRecording());
    EXPECT_EQ(observe(std::nullopt, noEndSignal, 10), Verdict::keepRecording());
    EXPECT_EQ(observe(std::nullopt, noEndSignal, 20), Verdict::keepRecording());
    EXPECT_EQ(observe(std::nullopt, noEndSignal, 31), Verdict::stop(StopReason::sustainedAbsence()));
    // The verdict repeats until the owner disarms.
    EXPECT_EQ(observe(std::nullopt, noEndSignal, 32), Verdict::stop(StopReason::sustainedAbsence()));
}

TEST_F(MeetingAutoStopTrackerTest, ThirdMissPastTheGracePeriodStopsAtOnce) {
    armAndSee(zoomMeeting(), noEndSignal, -5);
    observe(std::nullopt, noEndSignal, 0);
    observe(std::nullopt, noEndSignal, 10);
    EXPECT_EQ(observe(std::nullopt, noEndSignal, 35), Verdict::stop(StopReason::sustainedAbsence()));
}

TEST_F(MeetingAutoStopTrackerTest, SeeingTheMeetingAgainEndsTheMissRun) {
    armAndSee(zoomMeeting(), noEndSignal, -5);
    observe(std::nullopt, noEndSignal, 0);
    observe(std::nullopt, noEndSignal, 10);
    EXPECT_EQ(observe(zoomMeeting(), noEndSignal, 20), Verdict::keepRecording());
    EXPECT_EQ(tracker.consecutiveMisses(), 0);
    EXPECT_EQ(observe(std::nullopt, noEndSignal, 31), Verdict::keepRecording());
}

TEST_F(MeetingAutoStopTrackerTest, AnotherAppCapturingAudioIsNoMissAndDoesNotRefine) {
    armAndSee(zoomMeeting(), noEndSignal, -5);
    observe(std::nullopt, noEndSignal, 0);
    const auto other = candidateWith("app:com.microsoft.teams2:session:9", {Evidence::audioInputProcess});
    const auto sourceBefore = tracker.source();
    EXPECT_EQ(observe(other, noEndSignal, 10), Verdict::keepRecording());
    EXPECT_EQ(tracker.consecutiveMisses(), 0);
    EXPECT_EQ(tracker.lastSeenAt(), at(10));
    EXPECT_EQ(tracker.source(), sourceBefore);
}

TEST_F(MeetingAutoStopTrackerTest, SourceAppQuittingStopsFast) {
    armAndSee(zoomMeeting(), context({zoomApp}, {zoomApp}), 0);
    const auto quit = context({"com.apple.Safari"});
    EXPECT_EQ(observe(std::nullopt, quit, 10), Verdict::awaitingEndConfirmation(Signal::sourceAppQuit));
    EXPECT_EQ(observe(std::nullopt, quit, 11), Verdict::awaitingEndConfirmation(Signal::sourceAppQuit));
    EXPECT_EQ(observe(std::nullopt, quit, 12), Verdict::stop(StopReason::confirmedEnd(Signal::sourceAppQuit)));
}

TEST_F(MeetingAutoStopTrackerTest, SecondQuitTwoSecondsLaterConfirms) {
    armAndSee(zoomMeeting(), context({zoomApp}, {zoomApp}), 0);
    const auto quit = context({"com.apple.Safari"});
    observe(std::nullopt, quit, 10);
    EXPECT_EQ(observe(std::nullopt, quit, 12), Verdict::stop(StopReason::confirmedEnd(Signal::sourceAppQuit)));
}

TEST_F(MeetingAutoStopTrackerTest, UnknownRunningAppsNeverMeanTheAppQuit) {
    armAndSee(zoomMeeting(), context({zoomApp}, {zoomApp}), 0);
    EXPECT_EQ(observe(std::nullopt, MeetingAutoStopSignalContext::unavailable(), 10), Verdict::keepRecording());
    EXPECT_EQ(observe(std::nullopt, MeetingAutoStopSignalContext::unavailable(), 13), Verdict::keepRecording());
}

TEST_F(MeetingAutoStopTrackerTest, ReleasedMediaNeedsFreshAttributionAndAnEarlierHold) {
    // Seen holding media, then released: an end signal once attribution is fresh.
    armAndSee(zoomMeeting(), context({zoomApp}, {zoomApp}), 0);
    auto stale = context({zoomApp}, {}, false);
    EXPECT_EQ(observe(std::nullopt, stale, 10), Verdict::keepRecording());
    auto deviceChange = context({zoomApp});
    deviceChange.recentAudioDeviceChange = true;
    EXPECT_EQ(observe(std::nullopt, deviceChange, 11), Verdict::keepRecording());
    EXPECT_EQ(observe(std::nullopt, context({zoomApp}), 12),
              Verdict::awaitingEndConfirmation(Signal::sourceReleasedMedia));

    // Never seen holding media: no release to speak of.
    MeetingAutoStopTracker neverHeld;
    neverHeld.arm(MeetingAutoStopSource::fromCandidate(zoomMeeting()));
    neverHeld.observe(zoomMeeting(), context({zoomApp}), at(0), 30, 3, 2, 2);
    EXPECT_EQ(neverHeld.observe(std::nullopt, context({zoomApp}), at(10), 30, 3, 2, 2), Verdict::keepRecording());
}

TEST_F(MeetingAutoStopTrackerTest, MediaHeldAgainEndsTheEndSignalRunButNotTheMisses) {
    armAndSee(zoomMeeting(), context({zoomApp}, {zoomApp}), 0);
    EXPECT_EQ(observe(std::nullopt, context({zoomApp}), 10), Verdict::awaitingEndConfirmation(Signal::sourceReleasedMedia));
    EXPECT_EQ(observe(std::nullopt, context({zoomApp}, {zoomApp}), 11), Verdict::keepRecording());
    EXPECT_EQ(tracker.firstEndSignalAt(), std::nullopt);
    EXPECT_EQ(tracker.consecutiveMisses(), 2);
}

TEST_F(MeetingAutoStopTrackerTest, StaleAttributionLeavesTheEndSignalRunAsItIs) {
    armAndSee(zoomMeeting(), context({zoomApp}, {zoomApp}), 0);
    observe(std::nullopt, context({zoomApp}), 10);
    EXPECT_EQ(observe(std::nullopt, context({zoomApp}, {}, false), 11),
              Verdict::awaitingEndConfirmation(Signal::sourceReleasedMedia));
    EXPECT_EQ(observe(std::nullopt, context({zoomApp}), 12),
              Verdict::stop(StopReason::confirmedEnd(Signal::sourceReleasedMedia)));
}

TEST_F(MeetingAutoStopTrackerTest, VisibleMeetingWithoutMediaConfirmsAReleaseWithoutCountingMisses) {
    const auto tab = chromeTab();
    auto open = context({chrome}, {chrome});
    open.browserMeetingsRefreshed = true;
    open.openMeetingURLs = {"zoom.us/j/1"};
    armAndSee(tab, open, 0);
    const auto quiet = chromeTab({Evidence::browserURL, Evidence::foregroundApp});
    auto released = context({chrome});
    released.browserMeetingsRefreshed = true;
    released.openMeetingURLs = {"zoom.us/j/1"};
    EXPECT_EQ(observe(quiet, released, 10), Verdict::awaitingEndConfirmation(Signal::sourceReleasedMedia));
    EXPECT_EQ(observe(quiet, released, 12), Verdict::stop(StopReason::confirmedEnd(Signal::sourceReleasedMedia)));
    EXPECT_EQ(tracker.consecutiveMisses(), 0);
}

TEST_F(MeetingAutoStopTrackerTest, ClosedMeetingTabNeedsFreshTabsButNoMediaHold) {
    const auto tab = chromeTab({Evidence::browserURL, Evidence::foregroundApp});
    armAndSee(tab, context({chrome}), 0);  // never seen holding media
    auto tabsStale = context({chrome});
    EXPECT_EQ(observe(std::nullopt, tabsStale, 10), Verdict::keepRecording());
    auto tabsRead = context({chrome});
    tabsRead.browserMeetingsRefreshed = true;
    EXPECT_EQ(observe(std::nullopt, tabsRead, 11), Verdict::awaitingEndConfirmation(Signal::meetingTabClosed));
    EXPECT_EQ(observe(std::nullopt, tabsRead, 13), Verdict::stop(StopReason::confirmedEnd(Signal::meetingTabClosed)));
}

TEST_F(MeetingAutoStopTrackerTest, EarlySightingCountsFromTheRecordingStart) {
    tracker.arm(MeetingAutoStopSource::fromMeetingURL("https://zoom.us/j/1"));
    tracker.observeBeforeRecordingStarted(chromeTab(), context({chrome}, {chrome}));
    EXPECT_EQ(tracker.source()->sourceBundleID, chrome);
    EXPECT_EQ(tracker.lastSeenAt(), std::nullopt);
    tracker.markRecordingStarted(at(5));
    EXPECT_EQ(tracker.lastSeenAt(), at(5));
    tracker.markRecordingStarted(at(9));
    EXPECT_EQ(tracker.lastSeenAt(), at(5));
    // Seen holding media before the start, so a release with the tab still open is an end signal.
    auto released = context({chrome});
    released.browserMeetingsRefreshed = true;
    released.openMeetingURLs = {"zoom.us/j/1"};
    EXPECT_EQ(observe(std::nullopt, released, 10), Verdict::awaitingEndConfirmation(Signal::sourceReleasedMedia));
}

TEST(MeetingAutoStopSource, FromAMeetingLink) {
    EXPECT_EQ(MeetingAutoStopSource::fromMeetingURL("https://example.com/meeting"), std::nullopt);
    EXPECT_EQ(MeetingAutoStopSource::fromMeetingURL("https://us02web.zoom.us/j/55?pwd=x"),
              (MeetingAutoStopSource{.candidateID = "zoom:us02web.zoom.us/j/55",
                                     .suppressionID = "zoom:us02web.zoom.us/j/55",
                                     .normalizedURL = "us02web.zoom.us/j/55",
                                     .sourceBundleID = std::nullopt,
                                     .hasObservedCandidate = false}));
}

TEST(MeetingAutoStopSource, RefinementKeepsWhatTheSourceKnows) {
    const auto link = *MeetingAutoStopSource::fromMeetingURL("https://zoom.us/j/1");
    const auto withOwnSuppression = chromeTab();
    EXPECT_EQ(link.refined(withOwnSuppression),
              (MeetingAutoStopSource{.candidateID = "zoom:zoom.us/j/1",
                                     .suppressionID = "browser:com.google.Chrome:session:1",
                                     .normalizedURL = "zoom.us/j/1",
                                     .sourceBundleID = chrome,
                                     .hasObservedCandidate = true}));
    const auto withoutOwnSuppression = candidateWith("cal:7", {Evidence::calendarEvent});
    EXPECT_EQ(link.refined(withoutOwnSuppression).suppressionID, "zoom:zoom.us/j/1");
}

TEST(MeetingAutoStopPolicy, MatchesByIdSuppressionOrAddress) {
    const auto source = MeetingAutoStopSource::fromCandidate(chromeTab());
    EXPECT_TRUE(MeetingAutoStopPolicy::matches(chromeTab(), source));
    EXPECT_TRUE(MeetingAutoStopPolicy::matches(
        candidateWith("other", {}, "browser:com.google.Chrome:session:1"), source));
    auto sameAddress = candidateWith("other", {});
    sameAddress.url = "zoom.us/j/1";
    EXPECT_TRUE(MeetingAutoStopPolicy::matches(sameAddress, source));
    const auto appSource = MeetingAutoStopSource::fromCandidate(zoomMeeting());
    EXPECT_FALSE(MeetingAutoStopPolicy::matches(candidateWith("cal:1", {}), appSource));  // no address on either side
}

TEST(MeetingAutoStopPolicy, ProcessesUnderTheAppsIdentifierHoldItsMedia) {
    const auto source = MeetingAutoStopSource::fromCandidate(chromeTab());
    const auto holds = [&](std::string identifier) {
        auto signals = MeetingAutoStopSignalContext::unavailable();
        signals.sensorMicBundleIDs = {std::move(identifier)};
        return MeetingAutoStopPolicy::sourceHoldsMedia(source, signals);
    };
    EXPECT_TRUE(holds("com.google.Chrome"));
    EXPECT_TRUE(holds("COM.GOOGLE.CHROME.helper"));
    EXPECT_FALSE(holds("com.google.ChromeHelper"));
    EXPECT_FALSE(MeetingAutoStopPolicy::sourceHoldsMedia(*MeetingAutoStopSource::fromMeetingURL("zoom.us/j/1"),
                                                         context({}, {chrome})));
}

TEST(MeetingAutoStopPolicy, LiveMediaMeansAnAudioInputProcess) {
    EXPECT_TRUE(MeetingAutoStopPolicy::isLiveMeetingMediaCandidate(zoomMeeting()));
    EXPECT_FALSE(MeetingAutoStopPolicy::isLiveMeetingMediaCandidate(candidateWith("cal:1", {Evidence::micActive})));
}

TEST(MeetingAutoStopVerdict, TraceTokens) {
    EXPECT_EQ(Verdict::keepRecording().traceToken(), "keepRecording");
    EXPECT_EQ(Verdict::stop(StopReason::sustainedAbsence()).traceToken(), "stop:sustainedAbsence");
    EXPECT_EQ(Verdict::awaitingEndConfirmation(Signal::meetingTabClosed).traceToken(),
              "awaitingEndConfirmation:meetingTabClosed");
    EXPECT_EQ(Verdict::stop(StopReason::confirmedEnd(Signal::sourceReleasedMedia)).traceToken(),
              "stop:confirmedEnd:sourceReleasedMedia");
    EXPECT_EQ(description(Signal::sourceReleasedMedia), "source released mic/camera");
}

}  // namespace
}  // namespace tandrel
