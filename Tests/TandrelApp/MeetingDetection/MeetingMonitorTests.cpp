// The meeting monitor over a fake sound server and fake camera nodes, on a manual clock and executor.
#include <gtest/gtest.h>

#include <chrono>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/MeetingDetection/MeetingMonitor.hpp"
#include "TandrelApp/MeetingDetection/Support/FakeMeetingAudioSystem.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using FakeAudio = testing::FakeMeetingAudioSystem;

class FakeSensorProcess final : public SensorAttributionProcess {
public:
    explicit FakeSensorProcess(int& runs) : runs_(runs) {}
    bool isRunning() const override { return running_; }
    void installReadHandler(std::function<void(const std::string&)>) override {}
    void installTerminationHandler(std::function<void()> handler) override { terminated_ = std::move(handler); }
    void run() override {
        ++runs_;
        running_ = true;
    }
    void terminate() override {
        running_ = false;
        terminated_();
    }
    void stopReads() override {}
    void closeResources() override {}

private:
    int& runs_;
    bool running_ = false;
    std::function<void()> terminated_;
};

class MeetingMonitorTest : public ::testing::Test {
protected:
    MeetingMonitorTest() {
        monitor->onPromptCandidateChanged = [this](const std::optional<MeetingCandidate>& candidate) {
            prompts.push_back(candidate);
        };
    }
    ~MeetingMonitorTest() override {
        settle();
    }
    void settle() {
        auto settling = monitor->settleForApplicationTermination();
        settling.startDetached(main);
        main.runUntilIdle();
    }
    void advance(double seconds) {
        for (double left = seconds; left > 0; left -= 0.05) {
            clock.advance(50ms);
            main.runUntilIdle();
        }
    }
    std::size_t evaluations() {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("] evaluation ") != std::string::npos;
        }));
    }

    ManualExecutor main;
    ManualClock clock{std::chrono::system_clock::time_point{} + std::chrono::seconds(1'700'000'000)};
    testing::TemporaryDirectory cameras;
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    int sensorRuns = 0;
    std::shared_ptr<SensorAttributionMonitor> sensors = std::make_shared<SensorAttributionMonitor>(
        [this] { return std::make_unique<FakeSensorProcess>(sensorRuns); }, [this] { return clock.wallNow(); });
    std::vector<std::string> lines;
    std::shared_ptr<MeetingMonitor> monitor = MeetingMonitor::create(
        {.main = &main, .clock = &clock, .audio = audio, .sensorAttributionMonitor = sensors,
         .cameras = CameraDeviceLocations{cameras.path(), "video", "/proc"},
         .runningApplications = [] { return RunningApplications{}; }, .serviceExecutor = &main,
         .log = Log("meeting-detection", "MeetingDetection", [this](const LogEmission& line) { lines.push_back(line.publicLine); })});
    std::vector<std::optional<MeetingCandidate>> prompts;
};

TEST_F(MeetingMonitorTest, WithoutProvidersAContextHasItsDefaults)
{
    const auto context = monitor->makeEvaluationContext(clock.wallNow());
    EXPECT_TRUE(context.detectionEnabled);
    EXPECT_FALSE(context.isRecording || context.isStartingRecording || context.isCalendarNotificationVisible ||
                 context.isDictationCaptureActive || context.detectionTraceCaptureEnabled || context.recentAudioDeviceChange);
    EXPECT_FALSE(context.calendarEvent);
    EXPECT_FALSE(context.promptVisibility.isVisible);
    EXPECT_TRUE(context.mutedBundleIDs.empty());
    EXPECT_EQ(context.micDeviceID, 0U);  // no listener before start
}

TEST_F(MeetingMonitorTest, StartAndStopChainThroughTheServiceAndAStoppedRunEndsWithAHiddenPrompt)
{
    monitor->start();
    monitor->start();  // a second start changes nothing
    EXPECT_EQ(monitor->lifecycleGeneration(), 1);
    main.runUntilIdle();
    EXPECT_EQ(sensorRuns, 1);
    EXPECT_EQ(evaluations(), 1U);  // the start-up pass
    EXPECT_EQ(monitor->makeEvaluationContext(clock.wallNow()).micDeviceID, 3U);
    EXPECT_FALSE(monitor->isSettledForApplicationTermination());

    monitor->stop();
    EXPECT_EQ(monitor->lifecycleGeneration(), 2);
    EXPECT_TRUE(audio->watch.expired());
    main.runUntilIdle();
    ASSERT_FALSE(prompts.empty());
    EXPECT_FALSE(prompts.back());  // the stop's hide reaches the application
    EXPECT_TRUE(monitor->isSettledForApplicationTermination());
    EXPECT_FALSE(sensors->hasProcessOwner());

    // Start at once after a stop: the new start waits for that stop, then starts the service again.
    monitor->stop();
    monitor->start();
    monitor->stop();
    monitor->start();
    main.runUntilIdle();
    EXPECT_EQ(monitor->lifecycleGeneration(), 5);
    EXPECT_EQ(sensorRuns, 2);
    EXPECT_EQ(evaluations(), 2U);
}

TEST_F(MeetingMonitorTest, MicrophoneUseAndADefaultInputChangeBecomeTriggersAndMarkTheRouteChangeForTenSeconds)
{
    monitor->start();
    main.runUntilIdle();
    ASSERT_TRUE(audio->changed);
    audio->running = true;
    audio->changed();  // from the watcher's thread in the application
    advance(0.4);
    EXPECT_EQ(evaluations(), 2U);
    audio->changed();  // nothing changed: no trigger
    advance(0.4);
    EXPECT_EQ(evaluations(), 2U);

    audio->defaultDevice = 9;
    audio->changed();
    main.runUntilIdle();
    EXPECT_EQ(monitor->makeEvaluationContext(clock.wallNow()).micDeviceID, 9U);
    EXPECT_TRUE(monitor->makeEvaluationContext(addingSeconds(clock.wallNow(), 9.9)).recentAudioDeviceChange);
    EXPECT_FALSE(monitor->makeEvaluationContext(addingSeconds(clock.wallNow(), 10)).recentAudioDeviceChange);
    advance(0.4);
    EXPECT_EQ(evaluations(), 3U);

    monitor->stop();
    main.runUntilIdle();
    monitor->requestEvaluation(MeetingDetectionTrigger::manualRefresh);  // stopped: nothing
    advance(0.4);
    EXPECT_EQ(evaluations(), 3U);
}

TEST_F(MeetingMonitorTest, AProviderThatTurnsDetectionOffHidesThePromptWithoutAnObservation)
{
    int observations = 0;
    monitor->onActivityCandidateChanged = [&](const MeetingActivityObservation&) { ++observations; };
    monitor->detectionEnabledProvider = [] { return false; };
    monitor->start();
    main.runUntilIdle();
    EXPECT_EQ(observations, 0);
    ASSERT_EQ(prompts.size(), 1U);
    EXPECT_FALSE(prompts[0]);
    monitor->detectionEnabledProvider = [] { return true; };
    monitor->requestEvaluation(MeetingDetectionTrigger::manualRefresh);
    advance(0.4);
    EXPECT_EQ(observations, 1);
}

}  // namespace
}  // namespace tandrel
