// Automatic stop: detection's observations stop an armed meeting when its meeting ends, except
// while people are still talking, and only a detected meeting is armed.
#include <gtest/gtest.h>

#include "TandrelApp/MeetingRecording/Support/CoordinatorFixture.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;

const MeetingAutoStopSource kZoom{"zoom:123", "zoom:123", "zoom.us/j/123", "us.zoom.xos", true};

MeetingCandidate zoomCandidate(DetectionDate at) {
    return MeetingCandidate("zoom:123", MeetingCandidate::Platform::zoom, "Zoom", std::nullopt,
                            {MeetingCandidate::Evidence::micActive}, at, std::nullopt, std::nullopt, "us.zoom.xos", 4242,
                            "zoom:123");
}

// Zoom is gone from the running applications, as when its window was closed.
MeetingAutoStopSignalContext zoomQuit() {
    MeetingAutoStopSignalContext context = MeetingAutoStopSignalContext::unavailable();
    context.runningAppBundleIDs = {"org.gnome.Nautilus"};
    return context;
}

class MeetingAutoStopTests : public CoordinatorFixture {
protected:
    MeetingAutoStopTests() { environment_.settings.meetingAutoStopGraceSeconds = 5; }  // never shorter than 30 s

    // A meeting started for the detected Zoom meeting, which detection saw once while recording.
    void startZoomMeeting() {
        ASSERT_TRUE(coordinator_->startMeetingRecording({"Zoom meeting", MeetingInitialTitleSource::fallback}, std::nullopt, false,
                                                        std::nullopt, kZoom));
        drain();
        ASSERT_TRUE(coordinator_->isRecording());
        ASSERT_TRUE(coordinator_->activeMeetingAutoStop().isArmed());
        observe(zoomCandidate(clock_.wallNow()));
    }

    void observe(std::optional<MeetingCandidate> candidate,
                 MeetingAutoStopSignalContext context = MeetingAutoStopSignalContext::unavailable()) {
        coordinator_->handleMeetingActivityCandidate({std::move(candidate), std::move(context)});
        drain();
    }

    // `count` observations without the meeting, `every` apart; the log they wrote.
    std::string miss(int count, std::chrono::seconds every,
                     MeetingAutoStopSignalContext context = MeetingAutoStopSignalContext::unavailable()) {
        StandardErrorCapture log;
        for (int i = 0; i < count; ++i) {
            clock_.advance(every);
            observe(std::nullopt, context);
        }
        return log.finish();
    }

    Date ago(std::chrono::seconds seconds) const {
        return std::chrono::time_point_cast<Date::duration>(clock_.wallNow()) - seconds;
    }

    bool stopped() const { return !coordinator_->isRecording(); }
    ScriptedRecordingSession& session() { return *sessions_.back(); }

    std::shared_ptr<MeetingRecordingCoordinator> coordinator_ = makeCoordinator();
};

TEST_F(MeetingAutoStopTests, AMeetingAwayForTheGracePeriodStopsForAbsence) {
    startZoomMeeting();
    std::string log = miss(1, 1s);
    EXPECT_NE(log.find("first_miss"), std::string::npos);
    EXPECT_NE(log.find("candidate_present=false"), std::string::npos) << log;
    log = miss(2, 10s);
    EXPECT_FALSE(stopped()) << "three misses within 21 s";
    log = miss(1, 10s);
    EXPECT_TRUE(stopped()) << log;
    EXPECT_NE(log.find("stop_sustained_absence"), std::string::npos);
    EXPECT_NE(log.find("system_speech_s=-1"), std::string::npos) << log;
    EXPECT_NE(log.find("auto_stop_absence"), std::string::npos);
    EXPECT_FALSE(coordinator_->activeMeetingAutoStop().isArmed()) << "a stopped meeting disarms";
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"started", "stopped"}));
}

TEST_F(MeetingAutoStopTests, ASeenAgainMeetingStartsItsMissesAfresh) {
    startZoomMeeting();
    miss(2, 10s);
    StandardErrorCapture capture;
    observe(zoomCandidate(clock_.wallNow()));
    const std::string log = capture.finish();
    EXPECT_NE(log.find("source_reobserved"), std::string::npos);
    EXPECT_NE(log.find("after_misses=2"), std::string::npos) << log;
    miss(3, 10s);
    EXPECT_FALSE(stopped()) << "the run counts again from the new first miss";
    miss(1, 10s);
    EXPECT_TRUE(stopped());
}

TEST_F(MeetingAutoStopTests, RecentSpeechDefersTheAbsenceStopUntilItsLimit) {
    startZoomMeeting();
    miss(2, 15s);
    // The third miss, 30 s after the first, would stop; the user spoke 10 s ago.
    clock_.advance(15s);
    session().micSpeech = ago(10s);
    std::string log = miss(1, 0s);
    EXPECT_FALSE(stopped());
    EXPECT_NE(log.find("stop_deferred_speech"), std::string::npos) << log;
    EXPECT_NE(log.find("last_speech_s=10"), std::string::npos) << log;

    // Speech holds the meeting until 900 s after the first miss.
    clock_.advance(869s);
    session().micSpeech = ago(59s);
    log = miss(1, 0s);
    EXPECT_FALSE(stopped()) << "899 s after the first miss";
    clock_.advance(1s);
    session().micSpeech = ago(1s);
    log = miss(1, 0s);
    EXPECT_TRUE(stopped()) << log;
    EXPECT_NE(log.find("speech_veto_expired_after"), std::string::npos);
    EXPECT_NE(log.find("mic_speech_s=1"), std::string::npos) << log;
}

TEST_F(MeetingAutoStopTests, AConfirmedEndStopsFastUnlessTheOtherSideStillSpeaks) {
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> systemSpeech;
        std::optional<std::chrono::seconds> micSpeech;
        bool stops;
        const char* logged;
    };
    for (const Case& c : {Case{"no speech", std::nullopt, std::nullopt, true, "stop_fast"},
                          Case{"only the microphone spoke", std::nullopt, 1s, true, "signal=source_app_quit"},
                          Case{"the other side spoke 2 s ago", 2s, std::nullopt, false, "fast_auto_stop_deferred_system_speech"},
                          Case{"the other side spoke 3 s ago", 3s, std::nullopt, true, "auto_stop_fast"}}) {
        SCOPED_TRACE(c.name);
        startZoomMeeting();
        std::string log = miss(1, 1s, zoomQuit());
        EXPECT_NE(log.find("awaiting_end_confirmation"), std::string::npos) << log;
        EXPECT_FALSE(stopped());
        clock_.advance(2s);
        if (c.systemSpeech) session().systemSpeech = ago(*c.systemSpeech);
        if (c.micSpeech) session().micSpeech = ago(*c.micSpeech);
        log = miss(1, 0s, zoomQuit());
        EXPECT_EQ(stopped(), c.stops) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        if (!stopped()) {
            coordinator_->stopMeetingRecording("toggle");
        }
        drain();
    }
    EXPECT_GE(environment_.endConfirmations, 4) << "each awaited end asks detection to look again";
}

TEST_F(MeetingAutoStopTests, OnlyADetectedMeetingOfAnApplicationThatIsNotMutedIsStopped) {
    environment_.settings.mutedMeetingDetectionAppBundleIDs = {"us.zoom.xos"};
    startZoomMeeting();
    miss(4, 15s, zoomQuit());
    EXPECT_FALSE(stopped()) << "a muted application's meeting is never stopped for the user";
    coordinator_->stopMeetingRecording("toggle");
    drain();

    environment_.settings.mutedMeetingDetectionAppBundleIDs.clear();
    ASSERT_TRUE(coordinator_->startMeetingRecording({"Meeting", MeetingInitialTitleSource::fallback}, std::nullopt, false, std::nullopt));
    drain();
    EXPECT_FALSE(coordinator_->activeMeetingAutoStop().isArmed()) << "no source and no recently detected meeting";
    miss(4, 15s, zoomQuit());
    EXPECT_FALSE(stopped());
    coordinator_->stopMeetingRecording("toggle");
    drain();

    environment_.recentSource = kZoom;
    ASSERT_TRUE(coordinator_->startMeetingRecording({"Meeting", MeetingInitialTitleSource::fallback}, std::nullopt, false, std::nullopt));
    drain();
    EXPECT_EQ(coordinator_->activeMeetingAutoStop().source(), kZoom) << "the recently detected meeting is the source";
}

TEST_F(MeetingAutoStopTests, AnIdleObservationIsTheLatestActivityAndAFailedStartDisarms) {
    observe(zoomCandidate(clock_.wallNow()));
    observe(std::nullopt);
    ASSERT_EQ(environment_.idleActivity.size(), 2u);
    EXPECT_TRUE(environment_.idleActivity[0]);
    EXPECT_FALSE(environment_.idleActivity[1]);

    auto failing = std::make_shared<ScriptedRecordingSession>();
    failing->startError = std::make_exception_ptr(std::runtime_error("No sound server is running for this user."));
    nextSessions_.push_back(failing);
    const int clears = environment_.latestActivityClears;
    ASSERT_TRUE(coordinator_->startMeetingRecording({"Zoom", MeetingInitialTitleSource::fallback}, std::nullopt, false, std::nullopt,
                                                    kZoom));
    EXPECT_TRUE(coordinator_->activeMeetingAutoStop().isArmed());
    observe(zoomCandidate(clock_.wallNow()));
    EXPECT_EQ(environment_.idleActivity.size(), 2u) << "a preparing start refines its source instead";
    drain();
    EXPECT_FALSE(coordinator_->activeMeetingAutoStop().isArmed());
    EXPECT_EQ(environment_.latestActivityClears, clears + 1);
    EXPECT_GE(environment_.detectionResumes, 1) << "prompts come back after a failed start";
}

}  // namespace
}  // namespace tandrel::testing
