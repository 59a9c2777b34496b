// The coordinator over scripted speech backends on the test's executor: the clean-up chains of
// meetings and dictations, the post-processing step, warm-ups, the voice-activity load's
// bookkeeping with loaders the test controls, and the shutdown at termination.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <future>
#include <thread>

#include "Concurrency/AsyncGateError.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Support/CoordinatorTestSupport.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using testing::firstOption;
using testing::ScriptedBackend;

// A post-processor whose answer the test sets; records what it is asked.
class ScriptedPostProcessor final : public DictationPostProcessor {
public:
    Task<void> reconfigure(Qwen3PostProcessorConfiguration configuration) override
    {
        calls.push_back("reconfigure " + configuration.modelURL.filename().string());
        co_return;
    }
    Task<void> loadManager() override
    {
        calls.push_back("load");
        co_return;
    }
    Task<std::string> process(std::string text, std::optional<std::string> appContext) override
    {
        calls.push_back("process " + text + " context=" + appContext.value_or("none"));
        if (!output) {
            throw std::runtime_error("the model answered nonsense");
        }
        co_return *output;
    }
    Task<void> shutdown() override
    {
        calls.push_back("shutdown");
        co_return;
    }

    std::optional<std::string> output;
    std::vector<std::string> calls;
};

// Switches verbose dictation logging on for one scope.
struct VerboseLogging {
    VerboseLogging() { ::setenv("TANDREL_DEBUG_POSTPROC_LOGS", "1", 1); }
    ~VerboseLogging() { ::unsetenv("TANDREL_DEBUG_POSTPROC_LOGS"); }
};

class TranscriptionCoordinatorTest : public ::testing::Test {
protected:
    TranscriptionCoordinator::Options options()
    {
        TranscriptionCoordinator::Options options;
        options.loadVadModel = [this](const AsrProgressCallback&) {
            ++vadLoads;
            return vadReleased.get();
        };
        options.makePostProcessor = [this](const Qwen3PostProcessorConfiguration& configuration) {
            created.push_back(configuration);
            return postProcessor;
        };
        // No diarizer models: their loads fail at once and never touch the real model folder.
        options.loadOfflineDiarizerModels = [](const AsrProgressCallback&) -> std::shared_ptr<const OfflineDiarizerModels> {
            throw std::runtime_error("no diarizer models here");
        };
        options.loadLegacyDiarizerModels = options.loadOfflineDiarizerModels;
        options.offlineDiarizerModelsFolder = diarizerFolder.path() / "speaker-diarization";
        options.clock = &clock;
        return options;
    }

    // Lets the blocked voice-activity load end (with no model: the loader's stand-in).
    void releaseVadLoad()
    {
        vadRelease.set_value(nullptr);
    }

    template <class T>
    std::shared_ptr<testing::Outcome<T>> finish(Task<T> task) { return testing::finish(main, std::move(task)); }
    template <class T>
    std::shared_ptr<testing::Outcome<T>> launch(Task<T> task) { return testing::launch(main, std::move(task)); }

    SpeechTranscriptionResult dictate(const std::string& file, bool enablePostProcessor, std::vector<nlohmann::json> words = {},
                                      const BackendOption& backend = firstOption("whisper"))
    {
        const auto outcome = finish(coordinator.transcribeDictation(file, backend, CohereTranscribeLanguage::english,
                                                                    enablePostProcessor, std::move(words), "Mail"));
        EXPECT_TRUE(outcome->value) << outcome->errorText();
        return outcome->value.value_or(SpeechTranscriptionResult{"<failed>", {}});
    }

    testing::TemporaryDirectory diarizerFolder;
    ManualExecutor main;
    ManualClock clock;
    ScriptedBackend::Script script;
    std::promise<std::shared_ptr<VadManager>> vadRelease;
    std::shared_future<std::shared_ptr<VadManager>> vadReleased = vadRelease.get_future().share();
    std::atomic<int> vadLoads = 0;
    std::shared_ptr<ScriptedPostProcessor> postProcessor = std::make_shared<ScriptedPostProcessor>();
    std::vector<Qwen3PostProcessorConfiguration> created;
    std::shared_ptr<AsrActivationLifecycle> lifecycle =
        std::make_shared<AsrActivationLifecycle>(main, testing::scriptedRegistrations(main, script), clock);
    TranscriptionCoordinator coordinator{main, lifecycle, options()};
};

TEST_F(TranscriptionCoordinatorTest, MeetingsAndChunksLoseEngineArtifactsAndFillersButKeepTheirSegments)
{
    const std::vector<SpeechSegment> segments{{0.5, 1.5, "Um, so"}, {1.5, 2.0, "we start"}};
    struct Case {
        SpeechTranscriptionResult engine;
        SpeechTranscriptionResult expected;
    };
    const Case cases[] = {
        {{"  [BLANK_AUDIO] ", segments}, {"", {}}},
        {{"\n Um, so we start.  ", segments}, {"So we start.", segments}},
        {{"", segments}, {"", {}}},
        {{"We start now.", {}}, {"We start now.", {}}},
    };
    for (const Case& c : cases) {
        script.transcripts["chunk.wav"] = c.engine;
        for (auto operation : {&TranscriptionCoordinator::transcribeMeeting, &TranscriptionCoordinator::transcribeMeetingChunk}) {
            const auto outcome =
                finish((coordinator.*operation)("chunk.wav", firstOption("whisper"), CohereTranscribeLanguage::english));
            ASSERT_TRUE(outcome->value) << outcome->errorText();
            EXPECT_EQ(*outcome->value, c.expected) << c.engine.text;
        }
    }
    // Without a voice-activity model the chunk goes to the backend as it is.
    EXPECT_EQ(vadLoads, 0);
}

TEST_F(TranscriptionCoordinatorTest, OnlyCohereIsToldTheLanguage)
{
    const auto cohere = finish(coordinator.transcribeMeeting("a.wav", firstOption("cohere"), CohereTranscribeLanguage::japanese));
    const auto whisper = finish(coordinator.transcribeMeeting("b.wav", firstOption("whisper"), CohereTranscribeLanguage::japanese));
    ASSERT_TRUE(cohere->value && whisper->value);
    EXPECT_THAT(script.events, ::testing::Contains("cohere transcribe a.wav hint=ja"));
    EXPECT_THAT(script.events, ::testing::Contains("whisper transcribe b.wav hint=none"));
}

TEST_F(TranscriptionCoordinatorTest, CustomWordsAreReadFromTheirStoredFormWithClampedThresholds)
{
    const json kubernetes = {{"word", "Kubernetes"}, {"matchingThreshold", 0.5}};
    const json longWord = {{"word", "Supercalifragilistic"}, {"matchingThreshold", 1.0}};
    struct Case {
        std::vector<json> words;
        std::string spoken;
        std::string expected;
    };
    const Case cases[] = {
        // 0.5 becomes 0.7: a similarity of 0.84 matches, one of 0.6 does not.
        {{kubernetes}, "deploy kubeabcdes and zzzzzzetes", "Deploy Kubernetes and zzzzzzetes"},
        // 1.0 becomes 0.95: one wrong letter in twenty (0.98) still matches.
        {{longWord}, "a supercalifragilistik day.", "A Supercalifragilistic day."},
        // A threshold that is not a number is 0.85: 0.97 matches, 0.84 does not.
        {{json::object({{"word", "Kubernetes"}, {"matchingThreshold", "high"}})}, "kubernetis, kubeabcdes", "Kubernetes, kubeabcdes"},
        {{json::object({{"word", "K8s"}, {"replacement", "Kubernetes"}})}, "ship it to k8s!", "Ship it to Kubernetes!"},
        // An entry without a word is skipped, one with a replacement that is no text keeps the word.
        {{json::object({{"replacement", "X"}}), json::object({{"word", "Velloro"}, {"replacement", 7}})}, "open velloro",
         "Open Velloro"},
        {{}, "open velloro", "Open velloro"},
    };
    for (const Case& c : cases) {
        script.transcripts["words.wav"] = {c.spoken, {{0, 1, c.spoken}}};
        const auto result = dictate("words.wav", false, c.words);
        EXPECT_EQ(result.text, c.expected) << c.spoken;
        EXPECT_EQ(result.segments.size(), 1u) << "custom words leave the segments alone";
    }
    script.transcripts["empty.wav"] = {"", {}};
    EXPECT_EQ(dictate("empty.wav", false, {kubernetes}), (SpeechTranscriptionResult{"", {}}));
}

TEST_F(TranscriptionCoordinatorTest, ThePostProcessorRunsOnlyWhenEnabledAndFallsBackToTheCleanedTranscript)
{
    VerboseLogging verbose;
    const std::vector<json> words{json::object({{"word", "Velloro"}})};
    script.transcripts["note.wav"] = {" Um, open vellora now ", {{0, 2, "Um, open vellora now"}}};
    script.transcripts["cue.wav"] = {"Send it. Scratch that.", {{0, 2, "Send it. Scratch that."}}};
    struct Case {
        const char* file;
        bool enabled;
        std::optional<std::string> output;  // none: the model fails
        SpeechTranscriptionResult expected;
        const char* logLine;
    };
    const Case cases[] = {
        {"note.wav", false, "unused", {"Open Velloro now", {{0, 2, "Um, open vellora now"}}}, "postprocessor_skipped reason=disabled"},
        // A rewrite is taken as it is (no filler removal), then custom words; verbose logging keeps the segments.
        {"note.wav", true, " Um, open vellora now, please.\n", {"Um, open Velloro now, please.", {{0, 2, "Um, open vellora now"}}},
         "postprocessor_applied input_characters=20 output_characters=29"},
        {"note.wav", true, std::nullopt, {"Open Velloro now", {{0, 2, "Um, open vellora now"}}},
         "postprocessor_fallback reason=processing_failed"},
        {"note.wav", true, "   ", {"Open Velloro now", {{0, 2, "Um, open vellora now"}}}, "postprocessor_fallback reason=empty_output"},
        // An empty answer is right when the speaker asked to delete what was said.
        {"cue.wav", true, "", {"", {}}, "postprocessor_applied input_characters=22 output_characters=0"},
    };
    for (const Case& c : cases) {
        postProcessor->output = c.output;
        postProcessor->calls.clear();
        testing::StandardErrorCapture log;
        const auto result = dictate(c.file, c.enabled, words);
        const std::string lines = log.finish();
        EXPECT_EQ(result, c.expected) << c.file << " " << c.output.value_or("<fails>");
        EXPECT_THAT(lines, HasSubstr(c.logLine));
        EXPECT_EQ(postProcessor->calls.empty(), !c.enabled);
    }
    EXPECT_EQ(created.size(), 1u) << "one post-processor, created on first use";
    EXPECT_EQ(postProcessor->calls, std::vector<std::string>{"process Send it. Scratch that. context=Mail"});
}

TEST_F(TranscriptionCoordinatorTest, WithoutVerboseLoggingARewriteCarriesNoSegmentsAndNothingIsLogged)
{
    script.transcripts["note.wav"] = {"open the notes", {{0, 2, "open the notes"}}};
    postProcessor->output = "Open the notes.";
    testing::StandardErrorCapture log;
    EXPECT_EQ(dictate("note.wav", true), (SpeechTranscriptionResult{"Open the notes.", {}}));
    EXPECT_THAT(log.finish(), Not(HasSubstr("postprocessor_")));
}

TEST_F(TranscriptionCoordinatorTest, AMissingPostProcessorModelFallsBackWithTheLogLine)
{
    testing::TemporaryHome home;
    VerboseLogging verbose;
    TranscriptionCoordinator::Options realOptions;
    realOptions.clock = &clock;
    TranscriptionCoordinator real(main, lifecycle, std::move(realOptions));
    finish(testing::asTask(real.setActivePostProcessor(PostProcessorOption::qwen35_0_8b(), "Clean up.")));
    script.transcripts["note.wav"] = {"um, hello there", {{0, 1, "um, hello there"}}};
    testing::StandardErrorCapture log;
    const auto outcome = finish(real.transcribeDictation("note.wav", firstOption("whisper"), CohereTranscribeLanguage::english,
                                                         true, {}, std::nullopt));
    const std::string lines = log.finish();
    ASSERT_TRUE(outcome->value) << outcome->errorText();
    EXPECT_EQ(outcome->value->text, "Hello there");
    EXPECT_THAT(lines, HasSubstr("postprocessor_fallback reason=processing_failed"));
    EXPECT_TRUE(finish(real.shutdownForApplicationTermination())->value.value_or(false));
}

TEST_F(TranscriptionCoordinatorTest, ThePostProcessorIsConfiguredInPlaceAndPreloadedOnlyWhenEnabled)
{
    finish(testing::asTask(coordinator.setActivePostProcessor(PostProcessorOption::finetunedV2(), "Fix typos.")));
    EXPECT_TRUE(created.empty()) << "configuring creates nothing";
    finish(testing::asTask(coordinator.preloadPostProcessorIfNeeded(false)));
    EXPECT_TRUE(created.empty());
    finish(testing::asTask(coordinator.preloadPostProcessorIfNeeded(true)));
    ASSERT_EQ(created.size(), 1u);
    const auto& option = PostProcessorOption::finetunedV2();
    EXPECT_EQ(created[0].modelURL, option.cacheDirectory() / ".authenticated" / option.artifact.commit / option.artifact.filename);
    EXPECT_EQ(created[0].systemPrompt, "Fix typos.");
    EXPECT_EQ(created[0].cacheDirectory, option.cacheDirectory());
    finish(testing::asTask(coordinator.setActivePostProcessor(PostProcessorOption::qwen35_0_8b(), "Other.")));
    EXPECT_EQ(postProcessor->calls, (std::vector<std::string>{"load", "reconfigure " + PostProcessorOption::qwen35_0_8b().artifact.filename}));
}

TEST_F(TranscriptionCoordinatorTest, ARequiredWarmUpFailsLoudlyAndLeavesThePostProcessorUnloaded)
{
    script.failing.insert(firstOption("whisper").model);
    const auto required = finish(testing::asTask(coordinator.preloadRequired(firstOption("whisper"), true, false)));
    EXPECT_THAT(required->errorText(), HasSubstr("damaged"));
    testing::StandardErrorCapture log;
    const auto advisory = finish(testing::asTask(coordinator.preload(firstOption("whisper"), true, false)));
    EXPECT_TRUE(advisory->value) << "an advisory warm-up never throws";
    EXPECT_THAT(log.finish(), HasSubstr("preload_failed backend=whisper_run"));
    EXPECT_TRUE(created.empty());

    const auto ready = finish(testing::asTask(coordinator.preloadRequired(firstOption("sonvik"), true, false)));
    EXPECT_TRUE(ready->value) << ready->errorText();
    EXPECT_EQ(postProcessor->calls, std::vector<std::string>{"load"});
}

TEST_F(TranscriptionCoordinatorTest, AFailedVoiceActivityLoadIsLoggedAndTriedAgainOnTheNextRequest)
{
    testing::StandardErrorCapture log;
    TranscriptionCoordinator::Options failing = options();
    failing.clock = &SystemClock::shared();  // the wait polls every 100 ms of real time
    failing.loadVadModel = [this](const AsrProgressCallback&) -> std::shared_ptr<VadManager> {
        ++vadLoads;
        throw std::runtime_error("no model");
    };
    TranscriptionCoordinator helpers(main, lifecycle, std::move(failing));
    EXPECT_EQ(finish(helpers.waitForVadManager(3s))->value, std::shared_ptr<VadManager>());
    EXPECT_EQ(finish(helpers.waitForVadManager(3s))->value, std::shared_ptr<VadManager>());
    EXPECT_EQ(vadLoads, 2);
    const std::string lines = log.finish();
    EXPECT_THAT(lines, HasSubstr("vad_load_failed_non_critical"));
    EXPECT_THAT(lines, Not(HasSubstr("silero_vad_loaded")));
}

TEST_F(TranscriptionCoordinatorTest, AMeetingHelperLoaderReplacesTheBuiltInLoads)
{
    int loaderRuns = 0;
    TranscriptionCoordinator::Options replaced = options();
    replaced.meetingHelperLoader = [&loaderRuns]() -> Task<void> {
        ++loaderRuns;
        return [](int*) -> Task<void> { co_return; }(&loaderRuns);
    };
    ManualClock centerClock;
    replaced.downloadCenter = ModelDownloadCenter::make(main, centerClock);
    TranscriptionCoordinator helpers(main, lifecycle, replaced);
    helpers.startMeetingHelperLoadsInBackground();
    main.runUntilIdle();
    EXPECT_EQ(finish(helpers.waitForVadManager(3s))->value, std::shared_ptr<VadManager>());
    EXPECT_EQ(loaderRuns, 2);
    EXPECT_EQ(vadLoads, 0);
    EXPECT_TRUE(replaced.downloadCenter->items().empty());
}

TEST(MeetingDiarizationOutcomeTest, EnginesRoundTripThroughTheirStoredNames)
{
    using Engine = MeetingDiarizationOutcome::Engine;
    for (const auto& [engine, name] : {std::pair{Engine::offlineCommunity1, "offline-community1"},
                                       std::pair{Engine::legacyStreaming, "legacy-streaming"},
                                       std::pair{Engine::unavailable, "unavailable"}}) {
        EXPECT_EQ(MeetingDiarizationOutcome::rawValue(engine), name);
        EXPECT_EQ(MeetingDiarizationOutcome::engineNamed(name), engine);
    }
    for (const char* other : {"", "Unavailable", "offline", "legacy-streaming "}) {
        EXPECT_EQ(MeetingDiarizationOutcome::engineNamed(other), std::nullopt) << other;
    }
}

TEST_F(TranscriptionCoordinatorTest, ShutdownWithNothingRunningIsCleanAndClosesTheGate)
{
    EXPECT_TRUE(finish(coordinator.transcribeMeeting("a.wav", firstOption("whisper"), CohereTranscribeLanguage::english))->value);
    const auto answer = finish(coordinator.shutdownForApplicationTermination());
    EXPECT_EQ(answer->value, std::optional<bool>(true));
    EXPECT_EQ(lifecycle->residentKey(), std::nullopt);
    EXPECT_TRUE(lifecycle->isShutdownQuiescent());
    EXPECT_TRUE(created.empty()) << "a post-processor that never existed is not created to be shut down";
    const auto refused = finish(coordinator.transcribeMeeting("b.wav", firstOption("whisper"), CohereTranscribeLanguage::english));
    EXPECT_FALSE(refused->value);
    EXPECT_THAT(script.events, ::testing::ElementsAre("whisper prepare tiny.en", "whisper transcribe a.wav hint=none",
                                                      "whisper unload"));
}

TEST_F(TranscriptionCoordinatorTest, ADictationRunningAtQuitFinishesBeforeTheModelIsUnloaded)
{
    postProcessor->output = "Hello.";
    const auto hold = std::make_shared<Latch<bool>>();
    script.holds[firstOption("whisper").model] = hold;
    const auto dictation = launch(coordinator.transcribeDictation("quit.wav", firstOption("whisper"),
                                                                  CohereTranscribeLanguage::english, true, {}, std::nullopt));
    const auto answer = launch(coordinator.shutdownForApplicationTermination());
    EXPECT_FALSE(answer->done);
    hold->resolve(true);
    main.runUntil([&] { return answer->done; });
    ASSERT_TRUE(dictation->value) << dictation->errorText();
    EXPECT_EQ(dictation->value->text, "Hello.");
    EXPECT_EQ(answer->value, std::optional<bool>(true));
    EXPECT_EQ(script.events.back(), "whisper unload");
    EXPECT_EQ(postProcessor->calls.back(), "shutdown");
}

TEST_F(TranscriptionCoordinatorTest, AVoiceActivityLoadInFlightAtQuitIsCancelledAndAwaited)
{
    ManualClock centerClock;
    TranscriptionCoordinator::Options withCenter = options();
    withCenter.downloadCenter = ModelDownloadCenter::make(main, centerClock);
    TranscriptionCoordinator helpers(main, lifecycle, withCenter);
    helpers.startMeetingHelperLoadsInBackground();
    main.runUntilIdle();
    while (vadLoads == 0) {
        std::this_thread::yield();  // the load is under way on the background pool
    }
    const auto answer = launch(helpers.shutdownForApplicationTermination());
    EXPECT_FALSE(answer->done) << "the load is awaited";
    releaseVadLoad();
    main.runUntil([&] { return answer->done; });
    EXPECT_EQ(answer->value, std::optional<bool>(true));
    EXPECT_EQ(vadLoads, 1);
}

TEST_F(TranscriptionCoordinatorTest, AModelLoadStartedDuringShutdownMakesTheAnswerFalse)
{
    const auto hold = std::make_shared<Latch<bool>>();
    script.holds[firstOption("whisper").model] = hold;
    const auto dictation = launch(
        coordinator.transcribeDictation("late.wav", firstOption("whisper"), CohereTranscribeLanguage::english, false, {}, std::nullopt));
    const auto answer = launch(coordinator.shutdownForApplicationTermination());
    // A meeting asks for its voice-activity model while the shutdown waits for the dictation.
    coordinator.startMeetingHelperLoadsInBackground();
    main.runUntilIdle();
    hold->resolve(true);
    main.runUntil([&] { return answer->done; });
    EXPECT_EQ(answer->value, std::optional<bool>(false));
    EXPECT_TRUE(dictation->value);
    EXPECT_EQ(lifecycle->residentKey(), std::nullopt) << "no backend stays resident";
    EXPECT_TRUE(lifecycle->isShutdownQuiescent());
    releaseVadLoad();
    // A second shutdown awaits that load.
    EXPECT_EQ(finish(coordinator.shutdownForApplicationTermination())->value, std::optional<bool>(true));
}

}  // namespace
}  // namespace tandrel
