// Meeting diarization through the coordinator on generated segmentation and embedding models over
// an espeak-ng conversation of a low and a high voice: the offline diarizer and its fallbacks, the
// microphone cut, the shared loads with their tickets and repair, and their end at termination.
// The embedding model separates the two voices by construction; quality on real speech is not
// shown here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualClock.hpp"
#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyDiarizationModels.hpp"
#include "Support/CoordinatorTestSupport.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::firstOption;
using testing::ScriptedBackend;
using testing::occurrences;
using Engine = MeetingDiarizationOutcome::Engine;

std::set<std::string> speakersOf(const DiarizationResult& result)
{
    std::set<std::string> speakers;
    for (const TimedSpeakerSegment& segment : result.segments) {
        speakers.insert(segment.speakerId);
    }
    return speakers;
}

// Where the speaker changes, in seconds.
std::vector<double> speakerChanges(const DiarizationResult& result)
{
    std::vector<double> changes;
    for (std::size_t i = 1; i < result.segments.size(); ++i) {
        if (result.segments[i].speakerId != result.segments[i - 1].speakerId) {
            changes.push_back(result.segments[i].startTime);
        }
    }
    return changes;
}

// A model folder as the model store leaves it: written when missing, then loaded for real.
struct ModelFolder {
    explicit ModelFolder(fs::path path) : folder(std::move(path)) {}

    fs::path folder;
    // The next loads find a damaged segmentation model.
    int damagedLoads = 0;
    // Loads wait for this first when it is set.
    std::shared_future<void> gate;
    std::atomic<int> loads = 0;

    TranscriptionCoordinator::DiarizerModelsLoader loader()
    {
        return [this](const AsrProgressCallback& progress) {
            ++loads;
            if (progress) {
                // As the model store reports its install; the ticket's row appears with it.
                progress(ModelPreparationProgress{ModelPreparationProgress::Phase::loading, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt});
            }
            if (gate.valid()) {
                gate.wait();
            }
            if (!fs::exists(folder)) {
                fs::create_directories(folder);
                test::writeTinyDiarizationModels(folder);
            }
            if (damagedLoads > 0) {
                --damagedLoads;
                std::ofstream(folder / OfflineDiarizerModels::segmentationFileName, std::ios::trunc) << "damaged";
            }
            return std::shared_ptr<const OfflineDiarizerModels>(OfflineDiarizerModels::load(folder, VELLORO_ONNXRUNTIME_LIBRARY));
        };
    }
};

TranscriptionCoordinator::DiarizerModelsLoader missingModels()
{
    return [](const AsrProgressCallback&) -> std::shared_ptr<const OfflineDiarizerModels> {
        throw std::runtime_error("the speaker-diarization models are not installed");
    };
}

class CoordinatorDiarizationModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        assets = new testing::TemporaryDirectory();
        conversation = new fs::path(assets->path() / "conversation.wav");
        turns = new std::vector<test::TimedTurn>(test::spokenConversation(
            {{"en", "The quarterly numbers look good and we should ship the release next week."},
             {"en+f3", "I agree, but the installer still fails on older laptops, so let us test it first."},
             {"en", "Fine, then we move the date by three days and tell the customers on Monday."},
             {"en+f3", "Good, I will write the note this afternoon and send it to the whole team."}},
            *conversation, assets->path()));
    }
    static void TearDownTestSuite()
    {
        delete turns;
        delete conversation;
        delete assets;
    }

    TranscriptionCoordinator::Options options(bool withCenter = false)
    {
        TranscriptionCoordinator::Options options;
        options.loadOfflineDiarizerModels = offline.loader();
        options.offlineDiarizerModelsFolder = offline.folder;
        options.loadLegacyDiarizerModels = legacy.loader();
        options.loadVadModel = [](const AsrProgressCallback&) -> std::shared_ptr<VadManager> {
            throw std::runtime_error("not needed here");
        };
        if (withCenter) {
            center = ModelDownloadCenter::make(main, manualClock);
            center->onChange = [this] {
                for (const ModelDownloadItem& item : center->items()) {
                    if (item.status) {
                        statuses.push_back(*item.status);
                    }
                }
            };
            options.downloadCenter = center;
        }
        options.clock = &manualClock;
        return options;
    }

    template <class T>
    std::shared_ptr<testing::Outcome<T>> finish(Task<T> task) { return testing::finish(main, std::move(task)); }
    template <class T>
    std::shared_ptr<testing::Outcome<T>> launch(Task<T> task) { return testing::launch(main, std::move(task)); }

    static double window() { return static_cast<double>(test::TinyDiarizationShape().windowSamples) / 16000.0; }

    static inline testing::TemporaryDirectory* assets = nullptr;
    static inline fs::path* conversation = nullptr;
    static inline std::vector<test::TimedTurn>* turns = nullptr;

    testing::TemporaryDirectory folders;
    ModelFolder offline{folders.path() / "speaker-diarization"};
    ModelFolder legacy{folders.path() / "speaker-diarization-legacy"};
    ManualExecutor main;
    ManualClock manualClock;
    std::shared_ptr<ModelDownloadCenter> center;
    std::vector<std::string> statuses;
    ScriptedBackend::Script script;
    std::shared_ptr<AsrActivationLifecycle> lifecycle =
        std::make_shared<AsrActivationLifecycle>(main, testing::scriptedRegistrations(main, script), manualClock);
};

TEST_F(CoordinatorDiarizationModelTest, SystemAudioTurnsChangeSpeakerAtTheTrueBoundaries)
{
    testing::StandardErrorCapture log;
    TranscriptionCoordinator coordinator(main, lifecycle, options());
    const auto outcome = finish(coordinator.diarizeSystemAudio(*conversation, std::nullopt));
    ASSERT_TRUE(outcome->value) << outcome->errorText();
    EXPECT_EQ(outcome->value->engine, Engine::offlineCommunity1);
    EXPECT_EQ(outcome->value->failureReason, std::nullopt);
    ASSERT_TRUE(outcome->value->result);
    const DiarizationResult& result = *outcome->value->result;
    EXPECT_EQ(speakersOf(result), (std::set<std::string>{"S1", "S2"}));
    const std::vector<double> changes = speakerChanges(result);
    ASSERT_EQ(changes.size(), turns->size() - 1);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_NEAR(changes[i], (*turns)[i + 1].start, window()) << "change " << i;
    }
    // The shared diarizer keeps one speaker at a time.
    for (std::size_t i = 1; i < result.segments.size(); ++i) {
        EXPECT_LE(result.segments[i - 1].endTime, result.segments[i].startTime);
    }
    const std::string lines = log.finish();
    EXPECT_THAT(lines, HasSubstr("offline_diarization_started"));
    EXPECT_THAT(lines, HasSubstr("segments=" + std::to_string(result.segments.size())));
    EXPECT_THAT(lines, HasSubstr("speakers=2")) << "distinct speakers, not segments";
    EXPECT_THAT(lines, Not(HasSubstr("offline_diarization_speaker_hint_applied")));
}

TEST_F(CoordinatorDiarizationModelTest, ASpeakerHintLimitsItsOwnDiarizerOnly)
{
    TranscriptionCoordinator coordinator(main, lifecycle, options());
    struct Case {
        std::optional<int> hint;
        std::size_t speakers;
    };
    for (const Case& test : {Case{1, 1}, Case{std::nullopt, 2}, Case{4, 2}}) {
        SCOPED_TRACE(test.hint ? std::to_string(*test.hint) : "no hint");
        testing::StandardErrorCapture log;
        const auto outcome = finish(coordinator.diarizeSystemAudio(*conversation, test.hint));
        ASSERT_TRUE(outcome->value && outcome->value->result) << outcome->errorText();
        EXPECT_EQ(speakersOf(*outcome->value->result).size(), test.speakers);
        const std::string lines = log.finish();
        if (test.hint) {
            EXPECT_THAT(lines, HasSubstr("offline_diarization_speaker_hint_applied max=" + std::to_string(*test.hint)));
        } else {
            EXPECT_THAT(lines, Not(HasSubstr("offline_diarization_speaker_hint_applied")));
        }
    }
    EXPECT_EQ(offline.loads, 1) << "hinted diarizers reuse the loaded models";
}

TEST_F(CoordinatorDiarizationModelTest, WithoutTheOfflineDiarizerTheOutcomeSaysWhatRanAndWhy)
{
    struct Case {
        const char* name;
        bool offlineInstalled;
        bool legacyInstalled;
        bool audioReadable;
        Engine engine;
        bool hasResult;
        std::string reason;  // the reason's beginning
        const char* logLine;
    };
    for (const Case& test : {
             Case{"only the fallback installed", false, true, true, Engine::legacyStreaming, true,
                  "offline models unavailable", "running_speaker_diarization_on_system_audio"},
             Case{"nothing installed", false, false, true, Engine::unavailable, false, "diarizer not loaded",
                  "diarization_not_available_skipping"},
             Case{"audio neither diarizer can read", true, true, false, Engine::offlineCommunity1, false,
                  "offline pipeline failed: ", "legacy_diarization_failed"},
         }) {
        SCOPED_TRACE(test.name);
        TranscriptionCoordinator::Options settings = options();
        if (!test.offlineInstalled) {
            settings.loadOfflineDiarizerModels = missingModels();
        }
        if (!test.legacyInstalled) {
            settings.loadLegacyDiarizerModels = missingModels();
        }
        fs::path audio = *conversation;
        if (!test.audioReadable) {
            audio = folders.path() / "notes.wav";
            std::ofstream(audio) << "not audio";
        }
        TranscriptionCoordinator coordinator(main, lifecycle, std::move(settings));
        testing::StandardErrorCapture log;
        const auto outcome = finish(coordinator.diarizeSystemAudio(audio, std::nullopt));
        ASSERT_TRUE(outcome->value) << outcome->errorText();
        EXPECT_EQ(outcome->value->engine, test.engine);
        EXPECT_EQ(outcome->value->result.has_value(), test.hasResult);
        EXPECT_THAT(outcome->value->failureReason.value_or("<none>"), StartsWith(test.reason));
        EXPECT_THAT(log.finish(), HasSubstr(test.logLine));
        if (test.hasResult) {
            EXPECT_EQ(speakersOf(*outcome->value->result).size(), 2u);
        }
    }
}

TEST_F(CoordinatorDiarizationModelTest, TheMicrophoneIsAnalysedOverItsStartWithWindowEmbeddings)
{
    TranscriptionCoordinator coordinator(main, lifecycle, options());
    struct Case {
        double maxSeconds;
        double lastEnd;  // where the last segment may end at most
    };
    const double length = turns->back().end;
    for (const Case& test : {Case{6.0, 6.0}, Case{600.0, length}}) {
        SCOPED_TRACE(test.maxSeconds);
        const auto result = finish(coordinator.diarizeMicChannel(*conversation, test.maxSeconds));
        ASSERT_TRUE(result->value && *result->value) << result->errorText();
        const DiarizationResult& diarized = **result->value;
        ASSERT_FALSE(diarized.segments.empty());
        EXPECT_LE(diarized.segments.back().endTime, test.lastEnd + 1e-3);
        EXPECT_GT(diarized.segments.back().endTime, test.lastEnd - 2 * window()) << "the whole span is analysed";
        EXPECT_FALSE(diarized.chunkEmbeddings.empty());
    }
    // The shared diarizer's results keep no window embeddings.
    const auto shared = finish(coordinator.diarizeSystemAudio(*conversation, std::nullopt));
    ASSERT_TRUE(shared->value && shared->value->result);
    EXPECT_TRUE(shared->value->result->chunkEmbeddings.empty());
    // Without any diarizer there is no microphone result.
    TranscriptionCoordinator::Options bare = options();
    bare.loadOfflineDiarizerModels = missingModels();
    TranscriptionCoordinator without(main, lifecycle, std::move(bare));
    const auto none = finish(without.diarizeMicChannel(*conversation, 600.0));
    ASSERT_TRUE(none->value) << none->errorText();
    EXPECT_FALSE(none->value->has_value());
}

TEST_F(CoordinatorDiarizationModelTest, ConcurrentAskersShareOneLoadAndOneTicket)
{
    testing::StandardErrorCapture log;
    std::promise<void> release;
    offline.gate = release.get_future().share();
    legacy.gate = offline.gate;
    TranscriptionCoordinator coordinator(main, lifecycle, options(true));
    coordinator.startMeetingHelperLoadsInBackground();
    const auto first = launch(coordinator.ensureOfflineDiarizerLoaded());
    const auto second = launch(coordinator.ensureOfflineDiarizerLoaded());
    const auto firstFallback = launch(coordinator.ensureLegacyDiarizerLoaded());
    const auto secondFallback = launch(coordinator.ensureLegacyDiarizerLoaded());
    release.set_value();
    main.runUntil([&] { return first->done && second->done && firstFallback->done && secondFallback->done; });
    ASSERT_TRUE(first->value && *first->value);
    EXPECT_EQ(first->value, second->value);
    ASSERT_TRUE(firstFallback->value && *firstFallback->value);
    EXPECT_EQ(firstFallback->value, secondFallback->value);
    EXPECT_EQ(offline.loads, 1);
    EXPECT_EQ(legacy.loads, 1);
    // A stored diarizer is handed out without another load.
    EXPECT_EQ(finish(coordinator.ensureOfflineDiarizerLoaded())->value, first->value);
    EXPECT_EQ(offline.loads, 1);
    main.runUntilIdle();
    std::vector<std::pair<ModelDownloadKind, std::string>> tickets;
    for (const ModelDownloadItem& item : center->items()) {
        if (item.kind != ModelDownloadKind::vad) {
            tickets.emplace_back(item.kind, item.displayName);
            EXPECT_EQ(item.phase, ModelDownloadItem::Phase::ready) << item.displayName;
        }
    }
    EXPECT_THAT(tickets, ::testing::UnorderedElementsAre(
                             std::pair{ModelDownloadKind::offlineDiarizer, std::string("Speaker separation")},
                             std::pair{ModelDownloadKind::legacyDiarizer, std::string("Speaker separation (fallback)")}));
    const std::string lines = log.finish();
    EXPECT_EQ(occurrences(lines, "offline_speaker_diarization_loaded"), 1u) << lines;
    // "speaker_diarization_loaded" is also the tail of the offline line.
    EXPECT_EQ(occurrences(lines, "speaker_diarization_loaded"), 2u) << "one offline and one fallback load: " << lines;
}

TEST_F(CoordinatorDiarizationModelTest, ADamagedOfflineInstallIsRepairedOnceAndNoMore)
{
    struct Case {
        int damagedLoads;
        bool loaded;
        ModelDownloadItem::Phase phase;
    };
    for (const Case& test : {Case{1, true, ModelDownloadItem::Phase::ready}, Case{2, false, ModelDownloadItem::Phase::failed}}) {
        SCOPED_TRACE(test.damagedLoads);
        fs::remove_all(offline.folder);
        offline.loads = 0;
        offline.damagedLoads = test.damagedLoads;
        statuses.clear();
        testing::StandardErrorCapture log;
        TranscriptionCoordinator coordinator(main, lifecycle, options(true));
        const auto diarizer = finish(coordinator.ensureOfflineDiarizerLoaded());
        main.runUntilIdle();
        ASSERT_TRUE(diarizer->value);
        EXPECT_EQ(*diarizer->value != nullptr, test.loaded);
        EXPECT_EQ(offline.loads, 2) << "one repair, never a third attempt";
        ASSERT_EQ(center->items().size(), 1u);
        EXPECT_EQ(center->items().front().phase, test.phase);
        EXPECT_THAT(statuses, ::testing::Contains(std::string("Repairing speaker separation models...")));
        const std::string lines = log.finish();
        EXPECT_EQ(occurrences(lines, "offline_speaker_diarization_loaded"), test.loaded ? 1u : 0u) << lines;
        EXPECT_EQ(occurrences(lines, "offline_diarization_load_failed_non_critical"), test.loaded ? 0u : 1u) << lines;
    }
}

TEST_F(CoordinatorDiarizationModelTest, ADiarizerLoadAtQuitIsAwaitedAndOneStartedDuringShutdownMakesTheAnswerFalse)
{
    struct Case {
        const char* name;
        bool offlineKind;
    };
    for (const Case& test : {Case{"offline", true}, Case{"fallback", false}}) {
        SCOPED_TRACE(test.name);
        ModelFolder& folder = test.offlineKind ? offline : legacy;
        std::promise<void> release;
        folder.gate = release.get_future().share();
        folder.loads = 0;
        auto registrations = std::make_shared<AsrActivationLifecycle>(main, testing::scriptedRegistrations(main, script), manualClock);
        TranscriptionCoordinator coordinator(main, registrations, options(true));
        const auto ask = [&] {
            return test.offlineKind ? testing::asTask([](TranscriptionCoordinator& c) -> Task<void> {
                co_await c.ensureOfflineDiarizerLoaded();
            }(coordinator))
                                    : testing::asTask([](TranscriptionCoordinator& c) -> Task<void> {
                                          co_await c.ensureLegacyDiarizerLoaded();
                                      }(coordinator));
        };
        // A load in flight at quit is cancelled and awaited.
        testing::StandardErrorCapture log;
        const auto asker = launch(ask());
        while (folder.loads == 0) {
            std::this_thread::yield();
        }
        const auto answer = launch(coordinator.shutdownForApplicationTermination());
        EXPECT_FALSE(answer->done) << "the load is awaited";
        release.set_value();
        main.runUntil([&] { return answer->done && asker->done; });
        EXPECT_EQ(answer->value, std::optional<bool>(true));
        const std::string lines = log.finish();
        EXPECT_THAT(lines, HasSubstr(test.offlineKind ? "offline_diarization_load_failed_non_critical"
                                                      : "diarization_load_failed_non_critical"));
        EXPECT_THAT(lines, Not(HasSubstr("speaker_diarization_loaded"))) << "a cancelled load stores nothing";

        // A load another caller starts while the shutdown waits for a dictation.
        std::promise<void> again;
        folder.gate = again.get_future().share();
        const auto hold = std::make_shared<Latch<bool>>();
        script.holds[firstOption("whisper").model] = hold;
        TranscriptionCoordinator busy(main, std::make_shared<AsrActivationLifecycle>(
                                                  main, testing::scriptedRegistrations(main, script), manualClock),
                                      options(true));
        const auto dictation = launch(busy.transcribeDictation("late.wav", firstOption("whisper"), CohereTranscribeLanguage::english,
                                                               false, {}, std::nullopt));
        const auto closing = launch(busy.shutdownForApplicationTermination());
        const auto late = launch(test.offlineKind ? testing::asTask([](TranscriptionCoordinator& c) -> Task<void> {
            co_await c.ensureOfflineDiarizerLoaded();
        }(busy))
                                                  : testing::asTask([](TranscriptionCoordinator& c) -> Task<void> {
                                                        co_await c.ensureLegacyDiarizerLoaded();
                                                    }(busy)));
        hold->resolve(true);
        main.runUntil([&] { return closing->done; });
        EXPECT_EQ(closing->value, std::optional<bool>(false));
        EXPECT_TRUE(dictation->value) << dictation->errorText();
        again.set_value();
        main.runUntil([&] { return late->done; });
        EXPECT_EQ(finish(busy.shutdownForApplicationTermination())->value, std::optional<bool>(true));
        script.holds.clear();
        folder.gate = {};
    }
}

}  // namespace
}  // namespace tandrel
