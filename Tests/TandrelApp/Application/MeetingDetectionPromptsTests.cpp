// The detection prompts over a real meeting monitor and detection service (a sound server and
// notice view in memory, manual clock and executor) and a recording fake of the recording entry.
#include <gtest/gtest.h>

#include <chrono>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/Application/MeetingDetectionPrompts.hpp"
#include "MeetingRecordingFake.hpp"
#include "TandrelApp/MeetingDetection/Support/FakeMeetingAudioSystem.hpp"
#include "TandrelApp/MeetingDetection/Support/RecordingNotificationView.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

class MeetingDetectionPromptsTest : public ::testing::Test {
protected:
    MeetingDetectionPromptsTest() {
        audio->processes = {testing::zoomCapturing()};
        entry.onStart = [this](const MeetingRecordingStartRequest&) { entry.recording = true; };
        auto recordingView = std::make_unique<testing::RecordingView>();
        view = recordingView.get();
        notification = std::make_shared<MeetingNotificationController>(std::move(recordingView), main, clock);
        prompts = MeetingDetectionPrompts::create(
            {.config = [this]() -> const AppConfig& { return config; },
             .recording = [this]() -> MeetingRecordingEntry* { return &entry; },
             .isCalendarNotificationVisible = [] { return false; },
             .meetingForOccurrence = [](const CalendarOccurrenceKey&) { return std::optional<std::int64_t>(); },
             .requireMeetingLibrary = [this] { return libraryAvailable; },
             .ensureBasicDictationPermissions = [] { return true; },
             .presentMeetingsTab = [this] { ++meetingsTabShown; },
             .showMeetingDocument = [](std::int64_t) {},
             .syncAppState = [] {},
             .isTerminationAdmissionSealed = [] { return false; },
             .meetingFeatureMonitorsAllowed = [] { return true; },
             .isDictationCaptureActive = [] { return false; },
             .preferredScreen = [](const MeetingCandidate&) { return std::optional<std::size_t>(0); },
             .clock = &clock,
             .onActivityObservation = [this](const MeetingActivityObservation& observation) { observations.push_back(observation); },
             .isMeetingAutoStopArmed = [this] { return autoStopArmed; }},
            monitor, notification);
        prompts->installMonitorProviders();
    }
    ~MeetingDetectionPromptsTest() override {
        auto settling = monitor->settleForApplicationTermination();
        settling.startDetached(main);
        main.runUntilIdle();
    }
    void advance(double seconds) {
        for (double left = seconds; left > 1e-9; left -= 0.05) {
            clock.advance(50ms);
            main.runUntilIdle();
        }
    }
    // Detection runs until the prompt for the capturing meeting app is on screen.
    void untilPrompted() {
        prompts->syncMeetingDetectionMonitor();
        main.runUntilIdle();
        monitor->requestEvaluation(MeetingDetectionTrigger::micChanged);
        advance(3);
    }

    ManualExecutor main;
    ManualClock clock{std::chrono::system_clock::time_point{} + std::chrono::seconds(1'700'000'000)};
    AppConfig config;
    testing::FakeMeetingRecording entry;
    bool libraryAvailable = true;
    int meetingsTabShown = 0;
    std::vector<MeetingActivityObservation> observations;
    bool autoStopArmed = false;
    testing::TemporaryDirectory cameras;
    std::shared_ptr<testing::FakeMeetingAudioSystem> audio = std::make_shared<testing::FakeMeetingAudioSystem>();
    std::shared_ptr<MeetingMonitor> monitor = MeetingMonitor::create(
        {.main = &main, .clock = &clock, .audio = audio, .sensorAttributionMonitor = nullptr,
         .cameras = CameraDeviceLocations{cameras.path(), "video", "/proc"},
         .runningApplications = [] { return RunningApplications{}; }, .serviceExecutor = &main});
    testing::RecordingView* view = nullptr;
    std::shared_ptr<MeetingNotificationController> notification;
    std::shared_ptr<MeetingDetectionPrompts> prompts;
};

TEST_F(MeetingDetectionPromptsTest, ADetectedMeetingIsPromptedAndStartRecordingStartsAMeetingAtTheSeam)
{
    untilPrompted();
    ASSERT_TRUE(notification->isVisible());
    ASSERT_TRUE(prompts->presentedMeetingCandidate());
    EXPECT_EQ(notification->currentPromptID(), prompts->presentedMeetingCandidate()->id);
    EXPECT_EQ(view->content.title, "Zoom");
    EXPECT_EQ(view->content.subtitle, "Meeting detected");
    EXPECT_EQ(view->content.actionLabel, "Start Recording");
    EXPECT_EQ(view->frame, QRect(1280 - 372 - 16, 16, 372, 76));
    EXPECT_EQ(view->presented, 1);

    // Hovering pauses the countdown: the notice outlives its 15 s.
    notification->pointerEntered();
    advance(20);
    EXPECT_TRUE(notification->isVisible());
    EXPECT_EQ(view->presented, 1);  // later passes refreshed the prompt without rebuilding it

    const std::string promptID = *notification->currentPromptID();
    notification->click(MeetingNotificationController::Action::startRecording);
    view->finishFade();
    ASSERT_EQ(entry.requests.size(), 1U);
    EXPECT_EQ(entry.requests[0].title, "Zoom");
    EXPECT_TRUE(entry.requests[0].openDocument);
    EXPECT_EQ(entry.requests[0].initialTitleSource, MeetingInitialTitleSource::fallback);
    ASSERT_EQ(entry.autoStopSources.size(), 1U);
    EXPECT_EQ(entry.autoStopSources[0].candidateID, promptID);
    EXPECT_EQ(entry.autoStopSources[0].sourceBundleID, "us.zoom.xos");
    EXPECT_TRUE(entry.autoStopSources[0].hasObservedCandidate);
    EXPECT_EQ(meetingsTabShown, 1);
    EXPECT_FALSE(prompts->presentedMeetingCandidate());

    // While the meeting records, detection prompts no more.
    advance(5);
    EXPECT_FALSE(notification->isVisible());
}

TEST_F(MeetingDetectionPromptsTest, DetectionRunsForAnArmedAutomaticStopAndHandsOnEveryObservation)
{
    config.showMeetingDetectionNotification = false;
    prompts->syncMeetingDetectionMonitor();
    EXPECT_FALSE(prompts->isMeetingDetectionMonitorStarted()) << "prompts off and nothing armed";

    autoStopArmed = true;
    untilPrompted();
    EXPECT_TRUE(prompts->isMeetingDetectionMonitorStarted());
    EXPECT_FALSE(notification->isVisible()) << "the prompts stay off";
    ASSERT_FALSE(observations.empty());
    ASSERT_TRUE(observations.back().candidate);
    EXPECT_EQ(observations.back().candidate->sourceBundleID, "us.zoom.xos");

    autoStopArmed = false;
    prompts->syncMeetingDetectionMonitor();
    EXPECT_FALSE(prompts->isMeetingDetectionMonitorStarted());
}

TEST_F(MeetingDetectionPromptsTest, ARefusedStartLeavesNothingRecordingAndAskForAnotherLook)
{
    struct Case {
        const char* name;
        bool library;
        bool alreadyRecording;
        int expectedTabs;
    };
    for (const Case& c : {Case{"library unavailable", false, false, 0}, Case{"a recording runs", true, true, 1}}) {
        libraryAvailable = c.library;
        meetingsTabShown = 0;
        entry.requests.clear();
        untilPrompted();
        ASSERT_TRUE(notification->isVisible()) << c.name;
        entry.recording = c.alreadyRecording;
        notification->click(MeetingNotificationController::Action::startRecording);
        view->finishFade();
        EXPECT_TRUE(entry.requests.empty()) << c.name;
        EXPECT_EQ(meetingsTabShown, c.expectedTabs) << c.name;
        entry.recording = false;
        prompts->dismissPresentedMeetingDetection();
    }
}

TEST_F(MeetingDetectionPromptsTest, ACompletionNoticeWaitsForTheFreePanelAndANewerOneReplacesIt)
{
    untilPrompted();
    ASSERT_TRUE(notification->isVisible());
    prompts->enqueueMeetingCompletionNotification(1, "Standup");
    prompts->enqueueMeetingCompletionNotification(2, "Planning");
    ASSERT_TRUE(prompts->pendingMeetingCompletionNotification());
    EXPECT_EQ(prompts->pendingMeetingCompletionNotification()->title, "Planning");
    EXPECT_EQ(view->content.subtitle, "Meeting detected");

    notification->click(MeetingNotificationController::Action::dismiss);  // the "×"
    view->finishFade();
    EXPECT_FALSE(prompts->pendingMeetingCompletionNotification());
    EXPECT_EQ(view->content.title, "Planning");
    EXPECT_EQ(view->content.subtitle, "Transcription complete");
    EXPECT_EQ(view->content.actionLabel, "View Notes");
    EXPECT_FALSE(notification->currentPromptID());
}

TEST_F(MeetingDetectionPromptsTest, PromptsSwitchedOffStopTheMonitorAndPresentNothing)
{
    untilPrompted();
    ASSERT_TRUE(prompts->isMeetingDetectionMonitorStarted());
    config.showMeetingDetectionNotification = false;
    prompts->syncMeetingDetectionMonitor();
    main.runUntilIdle();
    EXPECT_FALSE(prompts->isMeetingDetectionMonitorStarted());
    EXPECT_FALSE(monitor->isStarted());
    EXPECT_FALSE(notification->isVisible());  // the presented prompt was withdrawn
    const MeetingCandidate candidate("x", MeetingCandidate::Platform::zoom, "Zoom", std::nullopt, {}, clock.wallNow(),
                                     std::nullopt, std::nullopt, "us.zoom.xos", 1, std::nullopt);
    prompts->presentMeetingDetection(candidate);
    EXPECT_FALSE(notification->isVisible());
}

TEST_F(MeetingDetectionPromptsTest, TheRecentActivityIsTheAutoStopSourceUnlessStaleOrMuted)
{
    const MeetingCandidate candidate("c", MeetingCandidate::Platform::zoom, "Zoom", std::nullopt, {}, clock.wallNow(),
                                     std::nullopt, std::nullopt, "us.zoom.xos", 1, "s");
    struct Case {
        const char* name;
        double age;
        bool muted;
        bool expectedSource;
        bool expectedKept;
    };
    for (const Case& c : {Case{"fresh", 10, false, true, true}, Case{"muted", 10, true, false, false},
                          Case{"stale", 16, false, false, true}, Case{"stale and muted", 16, true, false, true}}) {
        config.mutedMeetingDetectionAppBundleIDs = c.muted ? std::vector<std::string>{"us.zoom.xos"} : std::vector<std::string>{};
        prompts->latestMeetingActivityCandidate = candidate;
        prompts->latestMeetingActivityCandidateObservedAt = addingSeconds(clock.wallNow(), -c.age);
        const auto source = prompts->recentMeetingAutoStopSource();
        EXPECT_EQ(source.has_value(), c.expectedSource) << c.name;
        if (source) {
            EXPECT_EQ(source->suppressionID, "s");
        }
        EXPECT_EQ(prompts->latestMeetingActivityCandidate.has_value(), c.expectedKept) << c.name;
    }
}

}  // namespace
}  // namespace tandrel
