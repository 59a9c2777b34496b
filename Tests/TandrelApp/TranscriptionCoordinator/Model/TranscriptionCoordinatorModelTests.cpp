// The coordinator with the real Silero model on ONNX Runtime and, for speech, the real Whisper
// backend on whisper.cpp with a generated model fetched from a model host on loopback: silent
// chunks never reach a backend, espeak-ng speech does, and the model load is shared and waited for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Engines/EngineTestSupport.hpp"
#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "Support/CoordinatorTestSupport.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelApp/Transcription/WhisperRunAsrBackend.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::firstOption;
using testing::ScriptedBackend;
using testing::occurrences;

class TranscriptionCoordinatorModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        assets = new testing::TemporaryDirectory();
        WavWriter::writeWAV(std::vector<float>(3 * 16000, 0.0f), *assets / "silence.wav");
        WavWriter::writeWAV(test::samplesOfLength(test::spokenSamples("hello there, the meeting starts now", assets->path()), 3.0),
                            *assets / "speech.wav");
        std::ofstream(*assets / "notes.wav") << "not audio";
    }
    static void TearDownTestSuite() { delete assets; }

    static fs::path asset(const std::string& name) { return *assets / name; }

    // The shipped model, counting loads; waits for `gate` first when one is given.
    TranscriptionCoordinator::Options options(Clock& clock, std::shared_future<void> gate = {})
    {
        TranscriptionCoordinator::Options options;
        options.loadVadModel = [this, gate](const AsrProgressCallback&) {
            ++vadLoads;
            if (gate.valid()) {
                gate.wait();
            }
            return VadManager::load({VELLORO_ONNXRUNTIME_LIBRARY, {VELLORO_SILERO_VAD_DIR}});
        };
        options.clock = &clock;
        return options;
    }

    template <class T>
    std::shared_ptr<testing::Outcome<T>> finish(Task<T> task) { return testing::finish(main, std::move(task)); }

    SpeechTranscriptionResult chunk(TranscriptionCoordinator& coordinator, const std::string& name,
                                    const BackendOption& backend = firstOption("whisper"))
    {
        const auto outcome = finish(coordinator.transcribeMeetingChunk(asset(name), backend, CohereTranscribeLanguage::english));
        EXPECT_TRUE(outcome->value) << outcome->errorText();
        return outcome->value.value_or(SpeechTranscriptionResult{"<failed>", {}});
    }

    static testing::TemporaryDirectory* assets;
    ManualExecutor main;
    ManualClock manualClock;
    ScriptedBackend::Script script;
    std::atomic<int> vadLoads = 0;
    std::shared_ptr<AsrActivationLifecycle> lifecycle =
        std::make_shared<AsrActivationLifecycle>(main, testing::scriptedRegistrations(main, script), manualClock);
};

testing::TemporaryDirectory* TranscriptionCoordinatorModelTest::assets = nullptr;

TEST_F(TranscriptionCoordinatorModelTest, ConcurrentAskersShareOneLoadAndSilentChunksNeverReachTheBackend)
{
    testing::StandardErrorCapture log;
    TranscriptionCoordinator coordinator(main, lifecycle, options(SystemClock::shared()));
    coordinator.startMeetingHelperLoadsInBackground();
    const auto first = testing::launch(main, coordinator.waitForVadManager(10s));
    const auto second = finish(coordinator.waitForVadManager(10s));
    main.runUntil([&] { return first->done; });
    ASSERT_TRUE(second->value && *second->value) << second->errorText();
    EXPECT_EQ(first->value, second->value);
    EXPECT_EQ(vadLoads, 1);

    EXPECT_EQ(chunk(coordinator, "silence.wav"), (SpeechTranscriptionResult{"", {}}));
    EXPECT_TRUE(script.events.empty()) << "the backend was activated for silence";
    EXPECT_EQ(chunk(coordinator, "speech.wav"), (SpeechTranscriptionResult{"Spoken words", {{0, 1, "spoken words"}}}));
    // A file the model cannot read is transcribed all the same.
    EXPECT_EQ(chunk(coordinator, "notes.wav").text, "Spoken words");
    EXPECT_EQ(script.events, (std::vector<std::string>{"whisper prepare tiny.en", "whisper transcribe speech.wav hint=none",
                                                       "whisper transcribe notes.wav hint=none"}));
    const std::string lines = log.finish();
    EXPECT_EQ(occurrences(lines, "silero_vad_loaded"), 1u) << lines;
    EXPECT_EQ(occurrences(lines, "vad_chunk_is_silent_skipping_transcription"), 1u) << lines;
    EXPECT_EQ(occurrences(lines, "vad_check_failed_transcribing_anyway"), 1u) << lines;
}

TEST_F(TranscriptionCoordinatorModelTest, AMeetingStartGivesUpAfterThreeSecondsAndALaterChunkFindsTheModel)
{
    std::promise<void> release;
    TranscriptionCoordinator coordinator(main, lifecycle, options(manualClock, release.get_future().share()));
    const auto wait = testing::launch(main, coordinator.waitForVadManager(3s));
    for (int step = 0; step < 29; ++step) {
        manualClock.advance(100ms);
        main.runUntilIdle();
    }
    EXPECT_FALSE(wait->done) << "still waiting at 2.9 s";
    manualClock.advance(100ms);
    main.runUntil([&] { return wait->done; });
    EXPECT_EQ(wait->value, std::shared_ptr<VadManager>()) << wait->errorText();
    EXPECT_EQ(chunk(coordinator, "silence.wav").text, "Spoken words") << "no model yet: the chunk is transcribed";

    release.set_value();
    // The load goes on in the background and stores the model without anyone waiting for it.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (finish(coordinator.waitForVadManager(0s))->value.value_or(nullptr)) {
            break;
        }
        std::this_thread::sleep_for(5ms);
        main.runUntilIdle();
    }
    script.events.clear();
    EXPECT_EQ(chunk(coordinator, "silence.wav"), (SpeechTranscriptionResult{"", {}}));
    EXPECT_TRUE(script.events.empty());
    EXPECT_EQ(vadLoads, 1);
}

TEST_F(TranscriptionCoordinatorModelTest, OnlyCohereDictationSkipsSilence)
{
    TranscriptionCoordinator coordinator(main, lifecycle, options(SystemClock::shared()));
    ASSERT_TRUE(finish(coordinator.waitForVadManager(10s))->value.value_or(nullptr));
    testing::StandardErrorCapture log;
    const auto dictate = [&](const BackendOption& backend) {
        const auto outcome = finish(coordinator.transcribeDictation(asset("silence.wav"), backend, CohereTranscribeLanguage::german,
                                                                    false, {}, std::nullopt));
        EXPECT_TRUE(outcome->value) << outcome->errorText();
        return outcome->value.value_or(SpeechTranscriptionResult{});
    };
    EXPECT_EQ(dictate(firstOption("cohere")), (SpeechTranscriptionResult{"", {}}));
    EXPECT_TRUE(script.events.empty());
    EXPECT_EQ(dictate(firstOption("whisper")).text, "Spoken words");
    EXPECT_EQ(script.events.back(), "whisper transcribe silence.wav hint=none");
    EXPECT_THAT(log.finish(), HasSubstr("vad_dictation_is_silent_skipping_cohere_transcription"));
}

// The real speech path: the model decides the chunk holds speech, whisper.cpp transcribes it.
TEST_F(TranscriptionCoordinatorModelTest, ASpokenChunkIsTranscribedByTheWhisperModel)
{
    testing::TemporaryDirectory scratch;
    test::writeTinyWhisperModel(scratch / "model.bin");
    test::PinnedModelHost host{"ggerganov/whisper.cpp", "ggml-tiny.en.bin", test::fileBytes(scratch / "model.bin")};
    fs::create_directories(scratch / "tmp");
    WhisperRunTranscriber::Options whisperOptions;
    whisperOptions.resolveModel = [root = scratch / "models", record = host.record](const std::string& name) {
        return SpeechEngineModel::whisper(name, root, record);
    };
    whisperOptions.params.threads = 2;
    whisperOptions.params.temperatureIncrement = 0.0f;  // random weights would run every fallback
    whisperOptions.params.maxTokensPerSegment = 8;
    whisperOptions.download = DownloadEnvironment::standard();
    whisperOptions.download.temporaryDirectory = scratch / "tmp";
    const auto transcriber = std::make_shared<WhisperRunTranscriber>(std::move(whisperOptions));
    std::vector<AsrBackendRegistration> registrations{AsrBackendRegistry::registration(
        {"whisper", "Whisper", {}, 1}, [transcriber]() -> std::shared_ptr<AsrBackend> {
            return std::make_shared<WhisperRunAsrBackend>(transcriber);
        })};
    auto whisperLifecycle = std::make_shared<AsrActivationLifecycle>(main, std::move(registrations), manualClock);
    TranscriptionCoordinator coordinator(main, whisperLifecycle, options(SystemClock::shared()));
    ASSERT_TRUE(finish(coordinator.waitForVadManager(10s))->value.value_or(nullptr));

    const auto whisper = *BackendOption::resolve("whisper", "tiny.en");
    EXPECT_EQ(chunk(coordinator, "silence.wav", whisper), (SpeechTranscriptionResult{"", {}}));
    EXPECT_EQ(host.downloads(), 0u) << "silence loads no model";
    const SpeechTranscriptionResult speech = chunk(coordinator, "speech.wav", whisper);
    EXPECT_FALSE(speech.text.empty());
    ASSERT_FALSE(speech.segments.empty());
    for (const auto& segment : speech.segments) {
        EXPECT_GE(segment.start, 0.0);
        EXPECT_LE(segment.start, segment.end);
        EXPECT_LE(segment.end, 3.0) << "times lie inside the chunk";
    }
    EXPECT_TRUE(finish(coordinator.shutdownForApplicationTermination())->value.value_or(false));
    EXPECT_EQ(whisperLifecycle->residentKey(), std::nullopt);
}

}  // namespace
}  // namespace tandrel
