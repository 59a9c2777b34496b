// The dictation microphone session over a recorder, ducking, media and route stand-ins that
// journal their calls: the session state machine, its events and markers, warm-up requests and
// the quit teardown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/SystemClock.hpp"
#include "TandrelApp/Dictation/DictationAudioSessionManager.hpp"

namespace tandrel {
namespace {

namespace Events = DictationAudioSessionEvents;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

struct Journal {
    std::mutex lock;
    std::vector<std::string> lines;
    void add(std::string line)
    {
        std::lock_guard guard(lock);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> take()
    {
        std::lock_guard guard(lock);
        return std::exchange(lines, {});
    }
};

class FakeRecorder final : public DictationAudioRecording {
public:
    explicit FakeRecorder(Journal& journal) : journal_(journal) {}
    void setPreferredInputDeviceID(std::optional<std::uint32_t> id) override { preferred_ = id; }
    std::optional<std::uint32_t> preferredInputDeviceID() const override { return preferred_; }
    void setKeepsAudioGraphWarm(bool keepsWarm) override { warm_ = keepsWarm; }
    bool keepsAudioGraphWarm() const override { return warm_; }
    void beginExplicitWarmup(std::optional<std::uint32_t>) override { journal_.add("recorder.beginExplicitWarmup"); }
    void warmUp(std::optional<std::uint32_t>) override
    {
        journal_.add("recorder.warmUp");
        if (failWarmUp) {
            throw std::runtime_error("warm-up failed");
        }
    }
    void activateWarmEngine(std::optional<std::uint32_t>) override
    {
        journal_.add("recorder.activate");
        if (failActivation) {
            throw std::runtime_error("The input device is gone.");
        }
    }
    void coolDown() override { journal_.add("recorder.coolDown"); }
    UUID start() override
    {
        journal_.add("recorder.start");
        runID = UUID::random();
        return runID;
    }
    std::optional<std::filesystem::path> stop() override
    {
        journal_.add("recorder.stop");
        return std::filesystem::path("/tmp/take.wav");
    }
    void cancel() override { journal_.add("recorder.cancel"); }
    float currentPower() const override { return -30.0f; }

    bool failActivation = false;
    bool failWarmUp = false;
    UUID runID;

private:
    Journal& journal_;
    std::optional<std::uint32_t> preferred_;
    bool warm_ = false;
};

class FakeDucking final : public AudioDuckingManaging {
public:
    explicit FakeDucking(Journal& journal) : journal_(journal) {}
    void beginDictationDucking(bool enabled) override { journal_.add(std::string("duck ") + (enabled ? "on" : "off")); }
    void ensureCurrentDefaultDucked() override {}
    void restoreDictationDucking(std::function<void()> completion) override
    {
        journal_.add("duck restore");
        if (completion) {
            completion();
        }
    }

private:
    Journal& journal_;
};

class FakeMedia final : public MediaPlaybackManaging {
public:
    explicit FakeMedia(Journal& journal) : journal_(journal) {}
    void beginDictationMediaPause(bool enabled, AudioOutputRouteKind) override
    {
        journal_.add(std::string("media pause ") + (enabled ? "on" : "off"));
    }
    void restoreDictationMediaPause() override { journal_.add("media restore"); }

private:
    Journal& journal_;
};

class FakeRouting final : public DictationAudioRouting {
public:
    std::optional<std::uint32_t> preferredInputDeviceIDForDictation() override { return selected; }
    std::optional<std::uint32_t> cachedPreferredInputDeviceIDForDictation() const override { return selected; }
    AudioOutputRouteKind cachedOutputRouteKind() const override { return kind; }
    bool cachedDefaultInputIsBuiltIn() const override { return defaultIsBuiltIn; }
    std::string currentRouteDebugDescription() const override { return "output=" + std::string(text(kind)); }
    void refreshRouteCache(bool) override {}
    void refreshRouteAfterDictationSession() override {}

    AudioOutputRouteKind kind = AudioOutputRouteKind::speakerLike;
    bool defaultIsBuiltIn = true;
    std::optional<std::uint32_t> selected;
};

// A sleep that waits for the test to release it (or for cancellation).
struct HeldSleeps {
    std::atomic<int> started{0};
};

class DictationAudioSessionManagerTest : public ::testing::Test {
protected:
    void SetUp() override { makeManager(DictationAudioSessionSchedulingHooks::standard(SystemClock::shared())); }

    void makeManager(DictationAudioSessionSchedulingHooks hooks)
    {
        recorder = std::make_shared<FakeRecorder>(journal);
        queue = std::make_shared<SerialQueue>("test.dictation-session");
        manager = DictationAudioSessionManager::make(recorder, std::make_shared<FakeDucking>(journal),
                                                     std::make_shared<FakeMedia>(journal), routing, queue, main,
                                                     std::move(hooks));
        manager->onEvent = [this](const DictationAudioSessionEvent& event) { events.push_back(event); };
    }

    // Keeps the session's queue busy until the returned value goes, so that commands pile up behind it.
    std::shared_ptr<void> holdQueue()
    {
        auto release = std::make_shared<std::promise<void>>();
        queue->async([held = release->get_future().share()] { held.wait(); });
        return std::shared_ptr<void>(nullptr, [release](void*) { release->set_value(); });
    }

    // Waits for the queue, then delivers what it emitted.
    void settle()
    {
        (void)manager->stateForTesting();
        main.runUntilIdle();
    }
    // Delivers events until one named `name` arrived.
    void deliverUntil(std::string_view name)
    {
        main.runUntil([&] {
            return std::any_of(events.begin(), events.end(), [&](const auto& event) { return eventName(event) == name; });
        });
    }

    std::vector<std::string> sessionEvents() const
    {
        std::vector<std::string> names;
        for (const auto& event : events) {
            if (eventName(event) != "latency") {
                names.emplace_back(eventName(event));
            }
        }
        return names;
    }
    std::vector<std::string> markers() const
    {
        std::vector<std::string> names;
        for (const auto& event : events) {
            if (const auto* latency = std::get_if<Events::Latency>(&event)) {
                names.push_back(latency->name);
            }
        }
        return names;
    }
    template <class E>
    const E* last() const
    {
        for (auto at = events.rbegin(); at != events.rend(); ++at) {
            if (const auto* found = std::get_if<E>(&*at)) {
                return found;
            }
        }
        return nullptr;
    }

    ManualExecutor main;
    Journal journal;
    std::shared_ptr<FakeRouting> routing = std::make_shared<FakeRouting>();
    std::shared_ptr<FakeRecorder> recorder;
    std::shared_ptr<SerialQueue> queue;
    std::shared_ptr<DictationAudioSessionManager> manager;
    std::vector<DictationAudioSessionEvent> events;
};

TEST_F(DictationAudioSessionManagerTest, AHoldArmsRecordsStopsAndRestoresInOrder)
{
    manager->arm("hotkey_arm");
    manager->beginRecording("hold-start", true, true);
    settle();
    recorder->onFirstCapturedAudioBuffer(currentSystemDate());
    recorder->onFirstSpeechDetected(currentSystemDate());
    settle();
    ASSERT_TRUE(manager->hasActiveSession());
    manager->stop();
    deliverUntil("audioRestored");

    EXPECT_THAT(sessionEvents(), ElementsAre("armed", "acquiringAudio", "streamActive", "speechDetected", "stopped", "audioRestored"));
    const auto* stopped = last<Events::Stopped>();
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(stopped->wavURL, std::filesystem::path("/tmp/take.wav"));
    EXPECT_EQ(stopped->sessionID, std::get<Events::Armed>(events.front()).sessionID);
    EXPECT_FALSE(manager->hasActiveSession());
    const auto names = markers();
    EXPECT_THAT(names, Contains("ui_armed"));
    EXPECT_THAT(names, Contains("activation_end:hotkey_arm"));
    EXPECT_THAT(names, Contains("threshold_met:hold-start"));
    EXPECT_THAT(names, Contains("route_snapshot_refreshed:hold-start output=speaker-like"));
    EXPECT_THAT(names, Contains("duck_begin"));
    EXPECT_THAT(names, Contains("stop"));
    const auto calls = journal.take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "recorder.start"), 1);
    // Ducking is restored before paused media resumes.
    const auto duck = std::find(calls.begin(), calls.end(), "duck restore");
    EXPECT_LT(duck - calls.begin(), std::find(duck, calls.end(), "media restore") - calls.begin());
}

// A press whose arm is queued behind the previous session's stop reuses the old id and finds it gone.
TEST_F(DictationAudioSessionManagerTest, AnArmQueuedBehindTheStopOfItsSessionIsStale)
{
    {
        const auto held = holdQueue();
        manager->arm("hotkey_arm");
        manager->beginRecording("hold-start", false, false);
        manager->stop();
        manager->arm("hotkey_arm");  // still announced: the stop step has not run
    }
    settle();
    deliverUntil("audioRestored");

    EXPECT_THAT(markers(), Contains("stale_session_ignored:hotkey_arm"));
    EXPECT_EQ(manager->stateForTesting().state, DictationAudioSessionState::Case::idle);
}

TEST_F(DictationAudioSessionManagerTest, RecordingAFailedSessionIsStaleAndStartsNothing)
{
    recorder->failActivation = true;
    {
        const auto held = holdQueue();
        manager->arm("hotkey_arm");
        manager->beginRecording("hold-start", false, false);  // queued behind the failing arm step
    }
    settle();

    const auto* failed = last<Events::Failed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->errorDescription, "The input device is gone.");
    EXPECT_THAT(markers(), Contains("activation_failed:hotkey_arm"));
    EXPECT_THAT(markers(), Contains("stale_session_ignored:hold-start"));
    EXPECT_THAT(journal.take(), Not(Contains("recorder.start")));
}

TEST_F(DictationAudioSessionManagerTest, ASecondBeginReusesTheRunningRecording)
{
    manager->beginRecording("toggle", false, false);
    manager->beginRecording("toggle", false, false);
    settle();
    EXPECT_THAT(markers(), Contains("activation_reused:toggle"));
    const auto calls = journal.take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "recorder.start"), 1);
}

TEST_F(DictationAudioSessionManagerTest, NoAudioTimeoutFailsOnlyBeforeTheFirstBuffer)
{
    manager->beginRecording("hold-start", false, false);
    settle();
    recorder->onNoAudioTimeout(currentSystemDate());
    settle();
    const auto* failed = last<Events::Failed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->errorDescription, "Microphone capture did not deliver audio.");

    events.clear();
    manager->beginRecording("hold-start", false, false);
    settle();
    recorder->onFirstCapturedAudioBuffer(currentSystemDate());
    recorder->onNoAudioTimeout(currentSystemDate());
    settle();
    EXPECT_THAT(sessionEvents(), ElementsAre("acquiringAudio", "streamActive", "noAudioTimeout"));
    EXPECT_EQ(manager->stateForTesting().state, DictationAudioSessionState::Case::streamActive);
}

TEST_F(DictationAudioSessionManagerTest, AFailureOfAnOlderRecorderRunIsDropped)
{
    manager->beginRecording("hold-start", false, false);
    settle();
    recorder->onRecordingFailed(Error("test", 1, "old run"), UUID::random());
    settle();
    EXPECT_EQ(last<Events::Failed>(), nullptr);
    recorder->onRecordingFailed(Error("test", 1, "the source vanished"), recorder->runID);
    settle();
    ASSERT_NE(last<Events::Failed>(), nullptr);
    EXPECT_EQ(last<Events::Failed>()->errorDescription, "the source vanished");
    EXPECT_THAT(markers(), Contains("recorder_failed"));
}

TEST_F(DictationAudioSessionManagerTest, CancelWithoutASessionStillReportsTheReason)
{
    manager->cancel("database-unavailable");
    settle();
    const auto* cancelled = last<Events::Cancelled>();
    ASSERT_NE(cancelled, nullptr);
    EXPECT_EQ(cancelled->sessionID, std::nullopt);
    EXPECT_EQ(cancelled->reason, "database-unavailable");
    EXPECT_THAT(markers(), Contains("cancelled:database-unavailable"));
}

TEST_F(DictationAudioSessionManagerTest, StopWithoutASessionRestoresAudioAndEmitsNothing)
{
    manager->stop();
    settle();
    for (int attempt = 0; attempt < 400; ++attempt) {
        std::lock_guard guard(journal.lock);
        if (std::find(journal.lines.begin(), journal.lines.end(), "media restore") != journal.lines.end()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    main.runUntilIdle();
    EXPECT_THAT(journal.take(), Contains("media restore"));
    EXPECT_TRUE(events.empty());
}

TEST_F(DictationAudioSessionManagerTest, TheRouteDecidesEarlyActivationAndDucking)
{
    struct Case {
        AudioOutputRouteKind kind;
        bool defaultIsBuiltIn;
        std::optional<std::uint32_t> selected;
        std::string armMarker;
        std::string duckMarker;
    };
    const std::vector<Case> cases = {
        {AudioOutputRouteKind::speakerLike, true, std::nullopt, "activation_end:hotkey_arm", "duck_begin"},
        {AudioOutputRouteKind::headphoneLike, true, std::nullopt, "activation_skipped:hotkey_arm:app_scoped_route", "duck_skip"},
        {AudioOutputRouteKind::speakerLike, false, std::nullopt, "activation_skipped:hotkey_arm:risky_default_input", "duck_begin"},
        {AudioOutputRouteKind::speakerLike, true, 7u, "activation_async_prepare_started:hotkey_arm:app_scoped_route", "duck_begin"},
    };
    for (const auto& c : cases) {
        routing->kind = c.kind;
        routing->defaultIsBuiltIn = c.defaultIsBuiltIn;
        routing->selected = c.selected;
        events.clear();
        manager->arm("hotkey_arm");
        manager->beginRecording("hold-start", true, false);
        manager->cancel("user-cancel");
        settle();
        EXPECT_THAT(markers(), Contains(c.armMarker)) << c.armMarker;
        EXPECT_THAT(markers(), Contains(c.duckMarker)) << c.armMarker;
    }
}

TEST_F(DictationAudioSessionManagerTest, WarmUpDependsOnPermissionAndRoute)
{
    struct Case {
        bool canWarmUp;
        AudioOutputRouteKind kind;
        bool defaultIsBuiltIn;
        std::string marker;
        bool warm;
    };
    const std::vector<Case> cases = {
        {true, AudioOutputRouteKind::speakerLike, true, "engine_prepare_end:warmup:idle_startup", true},
        {false, AudioOutputRouteKind::speakerLike, true, "warmup_skipped:idle_startup:not_allowed", false},
        {true, AudioOutputRouteKind::headphoneLike, true, "warmup_skipped:idle_startup:risky_route", false},
        {true, AudioOutputRouteKind::unknown, true, "warmup_skipped:idle_startup:risky_route", false},
        {true, AudioOutputRouteKind::speakerLike, false, "warmup_skipped:idle_startup:risky_default_input", false},
    };
    for (const auto& c : cases) {
        routing->kind = c.kind;
        routing->defaultIsBuiltIn = c.defaultIsBuiltIn;
        events.clear();
        manager->refreshRoute(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::startup), 0, c.canWarmUp);
        settle();
        EXPECT_THAT(markers(), Contains(c.marker));
        EXPECT_EQ(recorder->keepsAudioGraphWarm(), c.warm) << c.marker;
    }
    recorder->failWarmUp = true;
    routing->kind = AudioOutputRouteKind::speakerLike;
    routing->defaultIsBuiltIn = true;
    events.clear();
    manager->refreshRoute(DictationWarmupIntent::postDictation(PostDictationTrigger::cancel), 0, true);
    settle();
    EXPECT_THAT(markers(), Contains("engine_prepare_failed:warmup:post_dictation_cancel"));
}

TEST_F(DictationAudioSessionManagerTest, ANewerRequestSupersedesAnOlderOne)
{
    {
        const auto held = holdQueue();
        manager->refreshRoute(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::configChange), 0, true);
        manager->refreshRoute(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::startup), 0, true);
    }
    settle();
    EXPECT_THAT(markers(), ElementsAre("route_refresh_cancelled:idle_configChange", "route_refresh:idle_startup output=speaker-like",
                                       "engine_prepare_begin:warmup:idle_startup", "engine_prepare_end:warmup:idle_startup"));

    // A refresh while a dictation records only notes the route.
    manager->beginRecording("toggle", false, false);
    settle();
    events.clear();
    manager->refreshRoute(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::startup), 0, true);
    settle();
    EXPECT_THAT(markers(), ElementsAre("route_refresh:idle_startup output=speaker-like"));
}

// The deferred request sleeps for real; an arm during its second makes it stale, a newer request cancels it.
TEST_F(DictationAudioSessionManagerTest, ADeferredRequestEndsStaleOrCancelled)
{
    manager->refreshRoute(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::routeChange), 0.2, true);
    manager->arm("hotkey_arm");
    while (manager->warmupTasksForTesting().hasOwners()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    main.runUntilIdle();
    EXPECT_THAT(markers(), Contains("route_refresh_deferred:idle_routeChange"));
    EXPECT_THAT(markers(), Contains("route_refresh_cancelled:idle_routeChange"));
    manager->cancel("user-cancel");
    settle();

    events.clear();
    manager->refreshRoute(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::routeChange), 5.0, true);
    manager->refreshRoute(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::startup), 0, true);
    while (manager->warmupTasksForTesting().hasOwners()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    settle();
    EXPECT_THAT(markers(), ElementsAre("route_refresh_deferred:idle_routeChange", "route_refresh:idle_startup output=speaker-like",
                                       "engine_prepare_begin:warmup:idle_startup", "engine_prepare_end:warmup:idle_startup"))
        << "a cancelled sleep ends without a marker";
}

Task<void> settleAndMark(DictationAudioSessionManager& manager, bool& done)
{
    co_await manager.settleRecorderGraphForApplicationTermination();
    done = true;
}

TEST_F(DictationAudioSessionManagerTest, QuitReleasesARunningRecordingSilentlyAndCanBeUndone)
{
    EXPECT_FALSE(manager->isRecorderGraphQuiescentForApplicationTermination()) << "open registry";
    manager->refreshRoute(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::routeChange), 30.0, true);
    manager->arm("hotkey_arm");
    manager->beginRecording("hold-start", true, true);
    settle();
    events.clear();
    journal.take();

    bool done = false;
    settleAndMark(*manager, done).startDetached(main);
    main.runUntil([&] { return done; });
    main.runUntilIdle();
    EXPECT_TRUE(events.empty()) << "the teardown emits nothing";
    const auto calls = journal.take();
    EXPECT_THAT(calls, Contains("recorder.cancel"));
    EXPECT_THAT(calls, Contains("media restore"));
    EXPECT_TRUE(manager->isRecorderGraphQuiescentForApplicationTermination());
    EXPECT_FALSE(manager->hasActiveSession());

    manager->refreshRoute(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::startup), 0, true);
    settle();
    EXPECT_TRUE(events.empty()) << "sealed: nothing, not even a marker";

    done = false;
    settleAndMark(*manager, done).startDetached(main);
    main.runUntil([&] { return done; });
    EXPECT_TRUE(manager->isRecorderGraphQuiescentForApplicationTermination()) << "a second settle acknowledges again";

    manager->reopenRecorderGraphAfterApplicationTerminationAbort();
    EXPECT_FALSE(manager->isRecorderGraphQuiescentForApplicationTermination());
    manager->refreshRoute(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::startup), 0, true);
    settle();
    EXPECT_THAT(markers(), Contains("engine_prepare_end:warmup:idle_startup"));
}

TEST(DictationWarmupTaskRegistryTest, AdmissionSupersessionSealAndReopen)
{
    ManualExecutor main;
    DictationWarmupTaskRegistry registry;
    const auto first = registry.begin();
    ASSERT_TRUE(first);
    const Task<void> firstTask = [](void) -> Task<void> { co_return; }();
    EXPECT_FALSE(registry.assign(firstTask, first->owner));
    const auto second = registry.begin();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->supersededTasks.size(), 1u);
    EXPECT_TRUE(second->supersededTasks.front() == firstTask);
    EXPECT_FALSE(registry.isCurrent(first->owner));
    EXPECT_TRUE(registry.isCurrent(second->owner));
    EXPECT_TRUE(registry.assign(firstTask, first->owner)) << "superseded: cancel at once";

    registry.finish(first->owner);
    EXPECT_TRUE(registry.assign(firstTask, first->owner)) << "finished: cancel, record nothing";

    const Task<void> secondTask = [](void) -> Task<void> { co_return; }();
    EXPECT_FALSE(registry.assign(secondTask, second->owner));
    registry.seal();
    EXPECT_FALSE(registry.begin());
    EXPECT_FALSE(registry.isSealedAndIdle()) << "the second owner is still registered";
    EXPECT_TRUE(secondTask.isCancelled()) << "sealing cancels registered tasks";
    EXPECT_FALSE(firstTask.isCancelled()) << "a finished owner's task is not the registry's any more";
    registry.reopenIfIdle();
    EXPECT_TRUE(registry.admissionSealed());
    registry.finish(second->owner);
    EXPECT_TRUE(registry.isSealedAndIdle());
    const auto generation = registry.requestGeneration();
    registry.reopenIfIdle();
    EXPECT_FALSE(registry.admissionSealed());
    EXPECT_EQ(registry.requestGeneration(), generation + 1);
    EXPECT_FALSE(registry.isCurrent(second->owner)) << "owners from before the seal are never current again";

    DictationWarmupCompletion completion;
    completion.finish();
    completion.finish();
    EXPECT_TRUE(completion.isFinished());
}

}  // namespace
}  // namespace tandrel
