// The dictation coordinator over a real library file, the real transcription coordinator with
// scripted speech backends and a recorder stand-in that writes real WAV files: the standard
// stop's outcomes, overlapping transcriptions at quit, the library outage and meeting takeover.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/Dictation/Support/DictationStandIns.hpp"
#include "TandrelApp/Dictation/Support/DictationTestEnvironment.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FileRecorder;

class DictationCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.prepareForUse();
        lifecycle = std::make_shared<AsrActivationLifecycle>(main, testing::scriptedRegistrations(main, script), clock);
        transcriber = std::make_shared<TranscriptionCoordinator>(main, lifecycle, transcriberOptions);
        environment = std::make_unique<testing::DictationTestEnvironment>(main, store, transcriber, folder / "retained",
                                                                          folder / "support", folder / "artifacts");
        recorder = std::make_shared<FileRecorder>(folder.path());
        DictationCoordinator::Dependencies dependencies;
        dependencies.recorder = recorder;
        dependencies.duckingController = std::make_shared<testing::NoDucking>();
        dependencies.mediaPlaybackController = std::make_shared<testing::NoMedia>();
        dependencies.routingController = std::make_shared<testing::FixedDictationRoute>(AudioOutputRouteKind::speakerLike);
        dependencies.hotkeySource = std::make_shared<testing::NoKeyboard>();
        dependencies.clock = &clock;
        dependencies.latencyLogURL = folder / "dictation-latency.log";
        dependencies.now = [this] { return now; };
        dependencies.captureContext = captureContext;
        dependencies.contextBackground = &main;
        coordinator = DictationCoordinator::make(*environment, dependencies);
        environment->coordinator = coordinator.get();
    }
    void TearDown() override
    {
        environment->coordinator = nullptr;
        coordinator.reset();
        main.runUntilIdle();
    }

    // A hold of `seconds`: the key goes down, recording starts, the first buffer arrives, the key goes up.
    void hold(double seconds)
    {
        coordinator->arm();
        coordinator->start();
        pump();
        recorder->onFirstCapturedAudioBuffer(now);
        pump();
        now += std::chrono::duration<double>(seconds);
        coordinator->stop();
    }
    // Delivers what the session's queue has emitted so far, and what that starts.
    void pump()
    {
        (void)coordinator->audioSessionManager().stateForTesting();
        main.runUntilIdle();
    }
    void pumpUntilIdle()
    {
        for (int round = 0; round < 200 && (coordinator->state() != DictationState::idle || coordinator->runningTranscriptionCount() > 0); ++round) {
            pump();
            std::this_thread::sleep_for(1ms);
        }
    }

    testing::TemporaryDirectory folder;
    DictationStore store{folder / "library.db"};
    ManualExecutor main;
    ManualClock clock;
    Date now = currentSystemDate();
    testing::ScriptedBackend::Script script;
    std::shared_ptr<AsrActivationLifecycle> lifecycle;
    std::shared_ptr<TranscriptionCoordinator> transcriber;
    std::unique_ptr<testing::DictationTestEnvironment> environment;
    std::shared_ptr<FileRecorder> recorder;
    std::shared_ptr<DictationCoordinator> coordinator;
    // Set before SetUp by the fixtures that need them.
    TranscriptionCoordinator::Options transcriberOptions;
    std::function<std::optional<DictationContext>()> captureContext;
};

// Dictation with screen context and the post-processor on, the front application's context
// answered by the test.
class DictationContextTest : public DictationCoordinatorTest {
protected:
    void SetUp() override
    {
        transcriberOptions.makePostProcessor = [this](const Qwen3PostProcessorConfiguration&) { return postProcessor; };
        captureContext = [this] {
            ++captures;
            return frontContext;
        };
        DictationCoordinatorTest::SetUp();
        environment->configuration.enableScreenContext = true;
        environment->configuration.enablePostProcessor = true;
        environment->postProcessorReady = true;
    }

    std::shared_ptr<testing::ContextRecordingPostProcessor> postProcessor = std::make_shared<testing::ContextRecordingPostProcessor>();
    std::optional<DictationContext> frontContext = DictationContext{"Notes Window", "org.example.notes", "Dear team", "team", std::nullopt};
    int captures = 0;
};

TEST_F(DictationCoordinatorTest, AHeldDictationIsTranscribedStoredPastedAndItsAudioDeleted)
{
    script.transcripts["take1.wav"] = {"  meet me in new yorc  ", {}};
    hold(2.0);
    pumpUntilIdle();

    const auto rows = store.recentDictations(10, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().rawText, "Meet me in New York");
    EXPECT_EQ(rows.front().source, "dictation");
    EXPECT_NEAR(rows.front().durationSeconds, 2.0, 0.01);
    EXPECT_THAT(environment->pasted, ElementsAre("Meet me in New York"));
    EXPECT_FALSE(fs::exists(folder / "take1.wav"));
    EXPECT_EQ(coordinator->state(), DictationState::idle);
    EXPECT_THAT(environment->published, ElementsAre(DictationState::preparing, DictationState::recording,
                                                    DictationState::transcribing, DictationState::idle));
    EXPECT_EQ(environment->prompts.back(), "resume");
}

// The indicator shows the recorder's live level; the latency log gets its level 0.35 s and 1 s
// after the stream became active, but only while that same recording runs.
TEST_F(DictationCoordinatorTest, TheLevelIsShownLiveAndSampledOnlyWhileItsRecordingRuns)
{
    struct Case {
        std::chrono::milliseconds cancelledAfter;
        std::size_t samples;
    };
    for (const Case c : {Case{300ms, 0}, Case{500ms, 1}, Case{1200ms, 2}}) {
        SCOPED_TRACE(c.cancelledAfter.count());
        fs::remove(folder / "dictation-latency.log");
        recorder->power = -23.4f;
        coordinator->arm();
        coordinator->start();
        pump();
        recorder->onFirstCapturedAudioBuffer(now);
        pump();
        ASSERT_TRUE(environment->level);
        EXPECT_FLOAT_EQ(environment->level(), -23.4f);
        clock.advance(c.cancelledAfter);
        pump();
        coordinator->cancel();
        clock.advance(2s);
        pump();
        coordinator->latencyLogWriter().flush();
        std::ifstream log(folder / "dictation-latency.log");
        std::size_t samples = 0;
        for (std::string line; std::getline(log, line);) {
            if (line.find("sample_db=") != std::string::npos) {
                EXPECT_NE(line.find("sample_db=-23"), std::string::npos) << line;
                ++samples;
            }
        }
        EXPECT_EQ(samples, c.samples);
    }
}

TEST_F(DictationCoordinatorTest, ARecordingShorterThanTheMinimumIsDiscardedAndTheMinimumIsKept)
{
    struct Case {
        double seconds;
        std::size_t rows;
    };
    for (const Case c : {Case{0.29, 0}, Case{0.3, 1}}) {
        hold(c.seconds);
        pumpUntilIdle();
        EXPECT_EQ(store.recentDictations(10, 0).size(), c.rows) << c.seconds;
    }
    EXPECT_FALSE(fs::exists(folder / "take1.wav")) << "the short take is deleted";
    EXPECT_EQ(environment->pasted.size(), 1u);
}

TEST_F(DictationCoordinatorTest, VoiceNoteModeStoresWithoutPastingAndHoldsUpQuitWhileRecording)
{
    coordinator->toggleVoiceNoteRecording();
    pump();
    recorder->onFirstCapturedAudioBuffer(now);
    pump();
    EXPECT_FALSE(coordinator->canTerminateApplicationSafely()) << "the voice note owns the microphone";
    now += 1s;
    coordinator->toggleVoiceNoteRecording();
    pumpUntilIdle();
    EXPECT_TRUE(coordinator->canTerminateApplicationSafely());
    EXPECT_EQ(store.recentDictations(10, 0).size(), 1u);
    EXPECT_TRUE(environment->pasted.empty());
}

// A second dictation's transcription may still run when the first one's ends: the quit waits for it.
TEST_F(DictationCoordinatorTest, OverlappingTranscriptionsAreTrackedOneByOne)
{
    auto gate = std::make_shared<Latch<bool>>();
    script.holds["tiny.en"] = gate;  // the model's preparation waits: both transcriptions wait behind it
    hold(1.0);
    pump();
    hold(1.0);
    pump();
    ASSERT_EQ(coordinator->runningTranscriptionCount(), 2u);
    EXPECT_FALSE(coordinator->hasSettledOwnersForApplicationTermination());
    gate->resolve(true);
    pumpUntilIdle();
    EXPECT_EQ(coordinator->runningTranscriptionCount(), 0u);
    EXPECT_EQ(store.recentDictations(10, 0).size(), 2u);
}

TEST_F(DictationCoordinatorTest, AudioKeptThroughALibraryOutageLeavesTheTemporaryArea)
{
    hold(1.0);
    environment->libraryAvailable = false;
    pumpUntilIdle();

    EXPECT_FALSE(fs::exists(folder / "take1.wav"));
    std::vector<fs::path> retained;
    for (const auto& entry : fs::directory_iterator(folder / "retained")) {
        retained.push_back(entry.path());
    }
    ASSERT_EQ(retained.size(), 1u);
    EXPECT_GT(fs::file_size(retained.front()), 44u) << "the recording itself, not an empty file";
    EXPECT_EQ(fs::status(folder / "retained").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_THAT(environment->warnings, ElementsAre(DictationCoordinator::libraryUnavailableWarning));
    EXPECT_TRUE(environment->pasted.empty());
}

// A second stop (a library outage, then the key's release) while the first stop's file is on its way.
TEST_F(DictationCoordinatorTest, ASecondStopDoesNotDropTheRecordingOnItsWay)
{
    hold(1.0);
    (void)coordinator->audioSessionManager().stateForTesting();  // the stop step ran; its event is not delivered yet
    coordinator->stop();
    pumpUntilIdle();
    EXPECT_EQ(store.recentDictations(10, 0).size(), 1u);
}

// A release after a refused start: nothing records, and nothing is left waiting for a file.
TEST_F(DictationCoordinatorTest, AStopWithoutASessionSettlesAtOnce)
{
    coordinator->stop();
    pump();
    EXPECT_EQ(coordinator->state(), DictationState::idle);
    EXPECT_EQ(recorder->takes, 0);
    bool settled = false;
    [](DictationCoordinator& dictation, bool& done) -> Task<void> {
        co_await dictation.settleCaptureForApplicationTermination();
        done = true;
    }(*coordinator, settled).startDetached(main);
    main.runUntilIdle();
    EXPECT_TRUE(settled);
}

// A failed transcription keeps its audio among the retained recordings and says why and where,
// naming the missing model when that is the cause; a take with no words says nothing was heard.
TEST_F(DictationCoordinatorTest, AFailedTranscriptionKeepsTheAudioAndSaysWhy)
{
    struct Case {
        std::optional<std::string> missingModel;
        const char* summary;
    };
    const Case cases[] = {{std::nullopt, DictationCoordinator::transcriptionFailedWarning},
                          {"Whisper Tiny English is chosen for dictation, and its model is not installed.",
                           DictationCoordinator::speechModelMissingWarning}};
    script.failing.insert("tiny.en");
    std::size_t takes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        environment->missingModel = c.missingModel;
        environment->warnings.clear();
        environment->failureDetails.clear();
        hold(1.0);
        pumpUntilIdle();
        ++takes;
        EXPECT_THAT(environment->warnings, ElementsAre(c.summary));
        ASSERT_EQ(environment->failureDetails.size(), 1u);
        const std::string& detail = environment->failureDetails.front();
        EXPECT_TRUE(detail.starts_with(c.missingModel.value_or(""))) << detail;
        EXPECT_NE(detail.find("The recording is kept in " + (folder / "retained").string()), std::string::npos) << detail;
        EXPECT_FALSE(fs::exists(folder / ("take" + std::to_string(takes) + ".wav")));
        std::size_t retained = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder / "retained")) {
            ++retained;
        }
        EXPECT_EQ(retained, takes);
        EXPECT_TRUE(store.recentDictations(10, 0).empty());
        EXPECT_EQ(coordinator->state(), DictationState::idle);
    }
}

TEST_F(DictationCoordinatorTest, ATakeWithoutWordsSaysNothingWasHeard)
{
    script.transcripts["take1.wav"] = {"   ", {}};
    hold(1.0);
    pumpUntilIdle();
    EXPECT_THAT(environment->warnings, ElementsAre(DictationCoordinator::nothingHeardWarning));
    EXPECT_TRUE(environment->pasted.empty());
    EXPECT_TRUE(store.recentDictations(10, 0).empty());
}

TEST_F(DictationCoordinatorTest, AMeetingTakesTheMicrophoneFromADictation)
{
    coordinator->arm();
    coordinator->start();
    pump();
    environment->meetingRecording = true;
    coordinator->cancelAudioSessionForMeetingRecordingIfNeeded();
    coordinator->stop();  // a stop while the meeting records keeps nothing
    pumpUntilIdle();
    EXPECT_EQ(coordinator->state(), DictationState::idle);
    EXPECT_TRUE(store.recentDictations(10, 0).empty());
    EXPECT_EQ(recorder->takes, 0);
    EXPECT_EQ(environment->prompts.back(), "suppress") << "the meeting keeps prompts silenced";
}

TEST_F(DictationCoordinatorTest, ALibraryOutageStopsARecordingNormallyAndOtherwiseCancels)
{
    coordinator->stopForDatabaseOutage();
    pump();
    EXPECT_EQ(coordinator->state(), DictationState::idle);
    EXPECT_EQ(recorder->takes, 0);

    coordinator->arm();
    coordinator->start();
    pump();
    recorder->onFirstCapturedAudioBuffer(now);
    pump();
    now += 1s;
    environment->libraryAvailable = false;
    coordinator->stopForDatabaseOutage();
    pumpUntilIdle();
    EXPECT_EQ(recorder->takes, 1) << "stopped, not cancelled";
    EXPECT_TRUE(fs::exists(folder / "retained"));
}

TEST_F(DictationContextTest, TheFrontApplicationsContextReachesThePostProcessorAndTheLibrary)
{
    script.transcripts["take1.wav"] = {"see you soon", {}};
    hold(2.0);
    pumpUntilIdle();
    ASSERT_EQ(captures, 1);
    ASSERT_EQ(postProcessor->contexts().size(), 1u);
    EXPECT_EQ(postProcessor->contexts()[0], "App: Notes Window\nDocument context: Dear team\nSelected text: team");
    const auto rows = store.recentDictations(10, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().appContext, "Notes Window|org.example.notes|doc:Dear team");

    // Without screen-capture access nothing is captured: no context for the prompt, "" stored.
    frontContext.reset();
    script.transcripts["take2.wav"] = {"and again", {}};
    hold(2.0);
    pumpUntilIdle();
    ASSERT_EQ(postProcessor->contexts().size(), 2u);
    EXPECT_EQ(postProcessor->contexts()[1], std::nullopt);
    EXPECT_EQ(store.recentDictations(10, 0).front().appContext, "");
}

TEST_F(DictationContextTest, NoContextIsAskedForWithScreenContextOff)
{
    environment->configuration.enableScreenContext = false;
    script.transcripts["take1.wav"] = {"plain words", {}};
    hold(2.0);
    pumpUntilIdle();
    EXPECT_EQ(captures, 0);
    EXPECT_EQ(store.recentDictations(10, 0).front().appContext, "");
}

}  // namespace
}  // namespace tandrel
