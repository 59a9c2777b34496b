// The detection service on a manual clock and a manual executor that carries the main thread,
// the service and its audio step: every wait, debounce and pass runs exactly when a test says.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/MeetingDetection/MeetingDetectionService.hpp"
#include "TandrelApp/MeetingDetection/Support/FakeMeetingAudioSystem.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using Trigger = MeetingDetectionTrigger;
using FakeAudioSystem = testing::FakeMeetingAudioSystem;

class MeetingDetectionServiceTest : public ::testing::Test {
protected:
    MeetingDetectionServiceTest() {
        context.detectionEnabled = true;
        context.micDeviceID = 1;
        audio->defaultDevice = 1;
        service = MeetingDetectionService::create(
            {.main = &main, .clock = &clock, .audio = audio, .executor = &main, .audioExecutor = &main},
            [this](DetectionDate) {
                ++contextRequests;
                return context;
            },
            [this](const MeetingActivityObservation& observation, std::int64_t) { observations.push_back(observation); },
            [this](const MeetingPromptUpdate& update, std::int64_t generation) {
                prompts.push_back(update);
                promptGenerations.push_back(generation);
            },
            Log("meeting-detection", "MeetingDetection", [this](const LogEmission& line) {
                const std::lock_guard lock(linesMutex);
                lines.push_back(line.publicLine);
            }));
    }
    ~MeetingDetectionServiceTest() override {
        run(service->stop(1000));
        service.reset();
        main.runUntilIdle();
    }

    void run(Task<void> task) {
        task.startDetached(main);
        main.runUntilIdle();
    }
    // Moves time in steps of at most 50 ms, running what falls due after each, as time passes
    // for the service (a timer set by work that ran late counts from that moment).
    void advance(double seconds) {
        auto left = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
        while (left > Clock::Duration::zero()) {
            const auto step = std::min<Clock::Duration>(left, std::chrono::milliseconds(50));
            clock.advance(step);
            main.runUntilIdle();
            left -= step;
        }
    }
    void startService() {
        run(service->start(1));
        lines.clear();  // the start-up pass
        observations.clear();
    }
    std::vector<std::string> evaluationLines() {
        std::vector<std::string> found;
        for (const auto& line : lines) {
            if (line.find("] evaluation ") != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }
    std::size_t countLines(const std::string& text) {
        return static_cast<std::size_t>(std::ranges::count_if(lines, [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }
    static AudioProcessActivity zoomCapturing() { return testing::zoomCapturing(); }

    ManualExecutor main;
    ManualClock clock{std::chrono::system_clock::time_point{} + std::chrono::seconds(1'700'000'000)};
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
    MeetingDetectionEvaluationContext context;
    int contextRequests = 0;
    std::vector<MeetingActivityObservation> observations;
    std::vector<MeetingPromptUpdate> prompts;
    std::vector<std::int64_t> promptGenerations;
    std::mutex linesMutex;
    std::vector<std::string> lines;
    std::shared_ptr<MeetingDetectionService> service;
};

TEST_F(MeetingDetectionServiceTest, StartingRunsOnePassAtOnceAndTwoMicrophoneChangesCloseTogetherGiveOnePass)
{
    run(service->start(1));
    EXPECT_EQ(contextRequests, 1);
    ASSERT_EQ(evaluationLines().size(), 1U);
    EXPECT_NE(evaluationLines()[0].find("trigger=startup"), std::string::npos);
    lines.clear();

    run(service->scheduleEvaluation(Trigger::micChanged, 1));
    advance(0.2);
    run(service->scheduleEvaluation(Trigger::micChanged, 1));
    advance(0.3);
    EXPECT_TRUE(evaluationLines().empty());  // 0.35 s after the second has not passed
    advance(0.06);
    ASSERT_EQ(evaluationLines().size(), 1U);
    EXPECT_NE(evaluationLines()[0].find("trigger=mic_changed mode=suspicious"), std::string::npos) << evaluationLines()[0];
    EXPECT_NE(evaluationLines()[0].find("refresh_audio=true"), std::string::npos);
}

TEST_F(MeetingDetectionServiceTest, TriggersOfABurstMergeByPriorityAndAZeroWaitTriggerStartsTheWaitingPassAtOnce)
{
    struct Case {
        std::vector<Trigger> burst;
        double waitAfterBurst;  // until the pass
        std::string expectedToken;
    };
    const std::vector<Case> cases{
        {{Trigger::calendarChanged, Trigger::micChanged}, 0.35, "mic_changed"},
        {{Trigger::micChanged, Trigger::calendarChanged}, 0.35, "mic_changed"},
        {{Trigger::cameraChanged, Trigger::micChanged}, 0.35, "mic_changed"},
        {{Trigger::micChanged, Trigger::fallbackTimer}, 0, "mic_changed"},
        {{Trigger::micChanged, Trigger::startup}, 0, "startup"},
        {{Trigger::manualRefresh, Trigger::autoStopConfirmation}, 1.0, "auto_stop_confirmation"},
    };
    std::int64_t generation = 1;
    for (const Case& c : cases) {
        // A fresh start each time: idle, so that no fallback tick falls into the wait.
        run(service->stop(generation + 1));
        generation += 2;
        run(service->start(generation));
        lines.clear();
        for (const Trigger trigger : c.burst) {
            run(service->scheduleEvaluation(trigger, generation));
        }
        if (c.waitAfterBurst > 0) {
            advance(c.waitAfterBurst - 0.01);
            EXPECT_TRUE(evaluationLines().empty()) << c.expectedToken;
            advance(0.02);
        }
        ASSERT_EQ(evaluationLines().size(), 1U) << c.expectedToken;
        EXPECT_NE(evaluationLines()[0].find("trigger=" + c.expectedToken + " "), std::string::npos) << evaluationLines()[0];
    }
}

TEST_F(MeetingDetectionServiceTest, TriggersDuringARunningPassGiveExactlyOneFollowUpWithTheMergedTrigger)
{
    startService();
    lines.clear();
    run(service->scheduleEvaluation(Trigger::manualRefresh, 1));
    clock.advance(std::chrono::milliseconds(360));
    // The pass starts and waits for the main thread's context: triggers arrive meanwhile.
    while (contextRequests < 2 && main.runOne()) {
    }
    ASSERT_EQ(contextRequests, 2);
    Task<void> during = service->scheduleEvaluation(Trigger::workspaceActivated, 1);
    during.startDetached(main);
    Task<void> more = service->scheduleEvaluation(Trigger::micChanged, 1);
    more.startDetached(main);
    main.runUntilIdle();
    advance(0.36);
    advance(0.36);
    const auto passes = evaluationLines();
    ASSERT_EQ(passes.size(), 2U);
    EXPECT_NE(passes[0].find("trigger=manual_refresh"), std::string::npos);
    EXPECT_NE(passes[1].find("trigger=mic_changed"), std::string::npos);
}

TEST_F(MeetingDetectionServiceTest, ACapturingMeetingAppIsObservedPromptedOnceStableAndHiddenWhenTheServiceStops)
{
    audio->processes = {zoomCapturing()};
    audio->running = true;
    run(service->start(1));
    run(service->scheduleEvaluation(Trigger::micChanged, 1));
    advance(0.35);
    ASSERT_FALSE(observations.empty());
    ASSERT_TRUE(observations.back().candidate);
    EXPECT_EQ(observations.back().candidate->sourceBundleID, "us.zoom.xos");
    EXPECT_EQ(observations.back().autoStopContext.activeInputBundleIDs, std::set<std::string>{"us.zoom.xos"});
    EXPECT_TRUE(prompts.empty());  // seen, but not yet for its stability delay

    // Suspicious now: the fallback loop ticks every 1.5 s and the second sight shows the prompt.
    advance(1.5);
    ASSERT_EQ(prompts.size(), 1U);
    ASSERT_TRUE(prompts[0].isShow());
    EXPECT_EQ(prompts[0].candidate->id, observations.back().candidate->id);
    EXPECT_EQ(countLines("prompt_shown platform=zoom"), 1U);
    EXPECT_EQ(countLines("candidate_detected platform=zoom"), 1U);

    run(service->stop(2));
    ASSERT_EQ(prompts.size(), 2U);
    EXPECT_FALSE(prompts[1].isShow());
    EXPECT_EQ(promptGenerations[1], 2);
    const std::size_t afterStop = evaluationLines().size();
    advance(200);  // a stopped service neither evaluates nor prompts
    EXPECT_EQ(evaluationLines().size(), afterStop);
    EXPECT_EQ(prompts.size(), 2U);
}

TEST_F(MeetingDetectionServiceTest, SuppressionWithholdsThePromptButNotTheObservationAndEndsByExpiry)
{
    audio->processes = {zoomCapturing()};
    startService();
    run(service->suppress(60, 1));
    ASSERT_EQ(prompts.size(), 1U);
    EXPECT_FALSE(prompts[0].isShow());
    advance(30);
    EXPECT_EQ(prompts.size(), 1U);
    ASSERT_FALSE(observations.empty());
    EXPECT_TRUE(observations.back().candidate);
    EXPECT_EQ(countLines("candidate_detected"), 0U);
    advance(35);  // the suppression has expired: the candidate comes back, stable after its delay
    EXPECT_EQ(countLines("candidate_detected"), 1U);
    ASSERT_FALSE(prompts.empty());
    EXPECT_TRUE(prompts.back().isShow());

    // While active, until a resume; then 15 more seconds.
    run(service->suppressWhileActive(1));
    EXPECT_FALSE(prompts.back().isShow());
    const std::size_t hidden = prompts.size();
    advance(300);
    EXPECT_EQ(prompts.size(), hidden);
    run(service->resumeAfterCooldown(1));
    advance(14);
    EXPECT_EQ(prompts.size(), hidden);
    advance(6);
    EXPECT_TRUE(prompts.back().isShow());
}

TEST_F(MeetingDetectionServiceTest, DisabledDetectionHidesThePromptAndGathersNothing)
{
    context.detectionEnabled = false;
    run(service->start(1));
    EXPECT_TRUE(observations.empty());
    EXPECT_TRUE(evaluationLines().empty());
    EXPECT_EQ(audio->refreshes, 0);
    ASSERT_EQ(prompts.size(), 1U);
    EXPECT_FALSE(prompts[0].isShow());
}

TEST_F(MeetingDetectionServiceTest, AMutedAppGivesNoCandidateAndOperationsOfOtherGenerationsDoNothing)
{
    audio->processes = {zoomCapturing()};
    context.mutedBundleIDs = {"us.zoom.xos"};
    startService();
    run(service->scheduleEvaluation(Trigger::micChanged, 1));
    advance(5);
    ASSERT_FALSE(observations.empty());
    EXPECT_FALSE(observations.back().candidate);
    EXPECT_TRUE(std::ranges::none_of(prompts, &MeetingPromptUpdate::isShow));

    lines.clear();
    run(service->scheduleEvaluation(Trigger::micChanged, 7));
    run(service->markRecordingStarted(std::nullopt, 7));
    run(service->start(0));
    advance(0.4);
    EXPECT_TRUE(evaluationLines().empty());
    EXPECT_EQ(countLines("recording_started"), 0U);
    run(service->markRecordingStarted(std::nullopt, 1));
    EXPECT_EQ(countLines("recording_started candidate_present=false"), 1U);
}

TEST_F(MeetingDetectionServiceTest, ADevelopmentBuildWithTraceCaptureWritesOneTraceLinePerPass)
{
    testing::TemporaryHome home;
    std::filesystem::create_directories(home.path() / ".local/share/Velloro Dev");  // made at start-up
    context.detectionTraceCaptureEnabled = true;
    startService();
    run(service->scheduleEvaluation(Trigger::micChanged, 1));
    advance(0.35);
    run(service->scheduleEvaluation(Trigger::cameraChanged, 1));
    advance(0.35);
    const auto folder = home.path() / ".local/share/Velloro Dev/DetectionTraces";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1U);
    EXPECT_TRUE(files[0].filename().string().starts_with("run-"));
    EXPECT_EQ(files[0].extension(), ".jsonl");
    std::ifstream file(files[0]);
    std::size_t count = 0;
    for (std::string line; std::getline(file, line);) {
        EXPECT_EQ(line.front(), '{');
        ++count;
    }
    EXPECT_EQ(count, 3U);  // start-up and the two passes
}

TEST(MeetingDetectionServiceMergeTest, SensorAttributedBrowsersJoinTheProcessListUnlessAProcessOfThemIsListed)
{
    const auto process = [](std::string bundleID) { return AudioProcessActivity{5, std::move(bundleID), "x", true, false, {}}; };
    const auto sensors = [](std::set<std::string> mic) { return SensorAttributionSnapshot{std::move(mic), {}, std::nullopt}; };
    struct Case {
        const char* name;
        std::vector<AudioProcessActivity> processes;
        std::set<std::string> micBundleIDs;
        std::map<std::string, std::int32_t> running;
        std::vector<std::pair<std::string, std::int32_t>> expectedAppended;
    };
    const std::vector<Case> cases{
        {"browser with its running pid", {}, {"com.google.Chrome"}, {{"com.google.Chrome", 31}}, {{"com.google.Chrome", 31}}},
        {"browser not running", {}, {"com.brave.Browser"}, {}, {{"com.brave.Browser", 0}}},
        {"a child process of it is listed", {process("COM.GOOGLE.CHROME.helper")}, {"com.google.Chrome"}, {}, {}},
        {"itself is listed", {process("com.google.Chrome")}, {"com.google.Chrome"}, {}, {}},
        {"not a browser", {}, {"us.zoom.xos"}, {}, {}},
        {"two browsers in order", {}, {"com.google.Chrome", "com.apple.Safari"}, {},
         {{"com.apple.Safari", 0}, {"com.google.Chrome", 0}}},
    };
    for (const Case& c : cases) {
        const auto merged =
            MeetingDetectionService::mergedAudioInputProcesses(c.processes, sensors(c.micBundleIDs), c.running);
        ASSERT_EQ(merged.size(), c.processes.size() + c.expectedAppended.size()) << c.name;
        for (std::size_t i = 0; i < c.expectedAppended.size(); ++i) {
            const auto& appended = merged[c.processes.size() + i];
            EXPECT_EQ(appended.bundleID, c.expectedAppended[i].first) << c.name;
            EXPECT_EQ(appended.pid, c.expectedAppended[i].second) << c.name;
            EXPECT_TRUE(appended.isRunningInput && !appended.isRunningOutput) << c.name;
        }
    }
}

}  // namespace
}  // namespace tandrel
