// Streaming dictation through the coordinator: the real transcription coordinator and activation
// lifecycle with a scripted streaming engine (or the real Nemotron backend, which cannot run
// here), the real streaming controller, a microphone stand-in that records real WAV files in the
// recorders' folder, the real voice-note recovery store and a real library file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualClock.hpp"
#include "TandrelApp/AudioCapture/ActiveMeetingMediaFileProviding.hpp"
#include "TandrelApp/Dictation/Support/DictationStandIns.hpp"
#include "TandrelApp/Dictation/Support/DictationTestEnvironment.hpp"
#include "TandrelApp/TemporaryArtifacts/Support/VoiceNoteRecoveryFixture.hpp"
#include "TandrelApp/Transcription/NemotronStreamingTranscriber.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::size_t kChunk = StreamingDictationController::chunkSamples;

struct EngineStreamState final : AsrStreamState {
    std::size_t chunks = 0;
};

// The streaming engine as the test scripts it: the n-th chunk of a stream yields texts[n-1] (""
// beyond the script) or fails when that text is "!"; a preparation waits for `hold` while it is set.
class ScriptedStreamingEngine final : public Actor, public NemotronStreamingBackend {
public:
    ScriptedStreamingEngine(Executor& executor, const std::vector<std::string>& texts, const std::shared_ptr<Latch<bool>>& hold)
        : Actor(executor), texts_(texts), hold_(hold)
    {
    }

    Task<void> prepare(std::string, AsrProgressCallback) override
    {
        if (const std::shared_ptr<Latch<bool>> hold = hold_) {
            co_await hold->wait();
            checkCancellation();
        }
    }
    Task<SpeechTranscriptionResult> transcribe(AsrRequest) override
    {
        throw std::logic_error("dictation streams; it never hands this engine a file");
        co_return SpeechTranscriptionResult{};
    }
    Task<void> unload() override { co_return; }
    Task<std::shared_ptr<AsrStreamState>> makeStreamState() override { co_return std::make_shared<EngineStreamState>(); }
    Task<std::string> transcribeChunk(std::vector<float>, std::shared_ptr<AsrStreamState> state) override
    {
        auto& stream = static_cast<EngineStreamState&>(*state);
        const std::string text = stream.chunks < texts_.size() ? texts_[stream.chunks] : "";
        ++stream.chunks;
        if (text == "!") {
            throw std::runtime_error("the decoder failed");
        }
        co_return text;
    }

private:
    const std::vector<std::string>& texts_;
    const std::shared_ptr<Latch<bool>>& hold_;
};

// A streaming microphone that hands its owner what the test delivers and records into a real
// WAV file in the recorders' folder, left unfinished as the real recorder's file is at the halt.
class StreamRecorder final : public StreamingDictationRecording, public ActiveMeetingMediaFileProviding {
public:
    StreamRecorder(fs::path file, std::string bytes, bool failsToStart)
        : file_(std::move(file)), bytes_(std::move(bytes)), failsToStart_(failsToStart)
    {
    }

    void deliver(std::size_t count)
    {
        if (onAudioBuffer) {
            onAudioBuffer(std::vector<float>(count, 0.25f));
        }
    }
    void fail()
    {
        if (onRecordingFailed) {
            onRecordingFailed(Error("Test.Recorder", 9, "the microphone went away"));
        }
    }

    void prepare() override {}
    void start() override
    {
        if (failsToStart_) {
            throw Error("Test.Recorder", 1, "No audio input available");
        }
        testing::writeTextFile(file_, bytes_);
        fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
        running = true;
    }
    std::optional<fs::path> stop() override
    {
        running = false;
        return file_;
    }
    void cancel() override
    {
        ++cancels;
        running = false;
    }
    void pause() override {}
    void resume() override {}
    float currentPower() const override { return -12.0f; }
    std::optional<fs::path> activeMeetingMediaFileURL() const override
    {
        return running && reportsFile ? std::optional(file_) : std::nullopt;
    }

    const fs::path& file() const { return file_; }
    bool running = false;
    bool reportsFile = true;  // false: the file being written cannot be named before the halt
    int cancels = 0;

private:
    fs::path file_;
    std::string bytes_;
    bool failsToStart_;
};

class StreamingDictationTest : public testing::VoiceNoteRecoveryFixture {
protected:
    void SetUp() override
    {
        store.prepareForUse();
        std::vector<AsrBackendRegistration> registrations = testing::scriptedRegistrations(main, script);
        registrations.push_back(AsrBackendRegistry::registration(
            {"nemotron", "Nemotron Streaming", {true, false, AsrLatencyClass::realtime}, 1}, [this]() -> std::shared_ptr<AsrBackend> {
                if (realEngine) {
                    return std::make_shared<NemotronAsrBackend>();
                }
                return std::make_shared<ScriptedStreamingEngine>(main, texts, engineHold);
            }));
        lifecycle = std::make_shared<AsrActivationLifecycle>(main, std::move(registrations), clock);
        transcriber = std::make_shared<TranscriptionCoordinator>(main, lifecycle);
        environment = std::make_unique<testing::DictationTestEnvironment>(main, store, transcriber, root_ / "retained", support(),
                                                                          trusted());
        environment->backend = testing::firstOption("nemotron");
        standardRecorder = std::make_shared<testing::FileRecorder>(root_.path());

        DictationCoordinator::Dependencies dependencies;
        dependencies.recorder = standardRecorder;
        dependencies.duckingController = std::make_shared<testing::NoDucking>();
        dependencies.mediaPlaybackController = std::make_shared<testing::NoMedia>();
        dependencies.routingController = std::make_shared<testing::FixedDictationRoute>(AudioOutputRouteKind::speakerLike);
        dependencies.hotkeySource = std::make_shared<testing::NoKeyboard>();
        dependencies.clock = &clock;
        dependencies.latencyLogURL = root_ / "dictation-latency.log";
        dependencies.now = [this] { return std::chrono::time_point_cast<Date::duration>(clock.wallNow()); };
        dependencies.makeStreamingRecorder = [this] {
            auto recorder = std::make_shared<StreamRecorder>(recordings() / ("stream" + std::to_string(recorders.size() + 1) + ".wav"),
                                                             wavBytes(1.0, false), nextRecorderFailsToStart);
            recorders.push_back(recorder);
            return recorder;
        };
        dependencies.streamingBackground = &main;
        coordinator = DictationCoordinator::make(*environment, dependencies);
        environment->coordinator = coordinator.get();
    }
    void TearDown() override
    {
        if (engineHold) {
            engineHold->resolve(true);
        }
        pump();
        environment->coordinator = nullptr;
        coordinator.reset();
        main.runUntilIdle();
    }

    // Delivers what the session manager's queue has emitted so far, and what that starts.
    void pump()
    {
        (void)coordinator->audioSessionManager().stateForTesting();
        main.runUntilIdle();
    }
    // Moves the clock in the stop's 10 ms polling steps, running what falls due.
    void advance(std::chrono::milliseconds total)
    {
        for (auto passed = 0ms; passed < total; passed += 10ms) {
            clock.advance(10ms);
            pump();
        }
    }
    // For engines on threads of their own: pumps until the dictation is back to idle.
    void pumpUntilIdle()
    {
        for (int round = 0; round < 2000 && coordinator->state() != DictationState::idle; ++round) {
            pump();
            std::this_thread::sleep_for(1ms);
        }
    }
    StreamRecorder& recorder() { return *recorders.back(); }
    // The engine's single permit is free again: another model preparation gets it at once.
    bool engineGateIsFree()
    {
        const auto outcome = testing::launch(main, testing::asTask(lifecycle->preload(testing::firstOption("whisper"))));
        pump();
        return outcome->done && !outcome->error;
    }
    void startStreaming(std::optional<DictationOutputMode> mode = std::nullopt)
    {
        if (mode == DictationOutputMode::voiceNote) {
            coordinator->toggleVoiceNoteRecording();
        } else {
            coordinator->toggleStart(mode);
        }
        pump();
    }
    void stopAndDrain()
    {
        clock.advance(1500ms);  // the recording's length
        coordinator->stop();
        pump();
        advance(2500ms);
    }

    DictationStore store{root_ / "library.db"};
    ManualExecutor main;
    ManualClock clock{std::chrono::time_point_cast<Clock::WallTime::duration>(testing::kStart)};
    testing::ScriptedBackend::Script script;
    std::vector<std::string> texts;
    std::shared_ptr<Latch<bool>> engineHold;
    bool realEngine = false;
    bool nextRecorderFailsToStart = false;
    std::shared_ptr<AsrActivationLifecycle> lifecycle;
    std::shared_ptr<TranscriptionCoordinator> transcriber;
    std::unique_ptr<testing::DictationTestEnvironment> environment;
    std::shared_ptr<testing::FileRecorder> standardRecorder;
    std::vector<std::shared_ptr<StreamRecorder>> recorders;
    std::shared_ptr<DictationCoordinator> coordinator;
};

TEST_F(StreamingDictationTest, ADoubleTapTypesTheNewWordsAsTheyArriveAndStoresTheTextAtTheStop)
{
    texts = {"Hello", " wörld", " 👍🏽 um"};
    startStreaming();
    ASSERT_EQ(recorders.size(), 1u);
    ASSERT_TRUE(recorder().running) << "the streaming recorder owns the microphone";
    EXPECT_EQ(coordinator->state(), DictationState::recording);
    EXPECT_FALSE(engineGateIsFree()) << "the session holds the engine";
    ASSERT_TRUE(environment->level);
    EXPECT_EQ(environment->level(), -12.0f) << "the indicator shows the streaming microphone";

    recorder().deliver(kChunk);
    pump();
    recorder().deliver(kChunk + 100);  // the 100 samples become the padded last chunk
    pump();
    EXPECT_THAT(environment->typed, ElementsAre("Hello", " wörld"));
    stopAndDrain();

    EXPECT_THAT(environment->typed, ElementsAre("Hello", " wörld", " 👍🏽 um")) << "only what goes beyond the typed length";
    EXPECT_TRUE(environment->pasted.empty()) << "nothing is pasted at the stop";
    const auto rows = store.recentDictations(10, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().rawText, "Hello wörld 👍🏽") << "filler words leave the stored text";
    EXPECT_NEAR(rows.front().durationSeconds, 1.5, 0.01);
    EXPECT_FALSE(fs::exists(recorder().file())) << "the recording of a pasted dictation is not kept";
    EXPECT_EQ(coordinator->state(), DictationState::idle);
    EXPECT_FALSE(coordinator->isNemotronStreaming());
    EXPECT_THAT(environment->published, ElementsAre(DictationState::preparing, DictationState::recording,
                                                    DictationState::transcribing, DictationState::idle));
    EXPECT_EQ(standardRecorder->takes, 0) << "nothing recorded on the standard path";
    EXPECT_TRUE(environment->warnings.empty());
    EXPECT_TRUE(engineGateIsFree()) << "the lease went back";
}

TEST_F(StreamingDictationTest, AStreamingVoiceNoteTypesNothingAndReachesTheLibraryThroughTheRecoveryStore)
{
    texts = {"Remember", " the milk."};
    startStreaming(DictationOutputMode::voiceNote);
    ASSERT_EQ(recorders.size(), 1u);
    recorder().deliver(kChunk * 2);
    pump();
    EXPECT_FALSE(coordinator->canTerminateApplicationSafely()) << "the note's audio is not safe yet";
    coordinator->toggleVoiceNoteRecording();
    pump();
    advance(2500ms);

    EXPECT_TRUE(environment->typed.empty());
    const auto rows = store.recentDictations(10, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().rawText, "Remember the milk.");
    DictationVoiceNoteRecovery& recovery = environment->voiceNoteRecovery();
    EXPECT_FALSE(recovery.pendingRecovery());
    EXPECT_TRUE(std::holds_alternative<VoiceNoteAudioOwnership::None>(recovery.audioOwnership().value));
    EXPECT_FALSE(recovery.holdsSessionLease());
    EXPECT_FALSE(fs::exists(recorder().file())) << "once the text is in the library its audio goes";
    EXPECT_TRUE(coordinator->canTerminateApplicationSafely());
    EXPECT_TRUE(environment->warnings.empty());
}

// A chunk that fails during the stop leaves the transcript incomplete: nothing is stored, the user
// is told, and a Voice Note's audio is kept (released out of the store at the next note's start).
TEST_F(StreamingDictationTest, AVoiceNoteWhoseAudioCannotBeSecuredKeepsRecordingUntilAStopCan)
{
    texts = {"Keep", " this"};
    startStreaming(DictationOutputMode::voiceNote);
    recorder().deliver(kChunk);
    pump();
    recorder().reportsFile = false;
    coordinator->toggleVoiceNoteRecording();
    pump();
    EXPECT_THAT(environment->warnings, ElementsAre(DictationCoordinator::voiceNoteStopRefusedWarning));
    EXPECT_EQ(coordinator->state(), DictationState::recording);
    EXPECT_TRUE(recorder().running);
    EXPECT_FALSE(coordinator->canTerminateApplicationSafely());

    recorder().deliver(kChunk);
    pump();
    recorder().reportsFile = true;
    coordinator->toggleVoiceNoteRecording();
    pump();
    advance(2500ms);
    const auto rows = store.recentDictations(10, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().rawText, "Keep this") << "the same session went on";
    EXPECT_EQ(coordinator->state(), DictationState::idle);
}

// Holding the key is refused for the streaming engine; a double tap is its way in.
TEST_F(StreamingDictationTest, HoldingTheHotkeyIsRefusedWithTheStreamingEngine)
{
    coordinator->arm();
    coordinator->prepare();
    coordinator->start();
    pump();
    EXPECT_THAT(environment->warnings, ElementsAre("Double-tap for Nemotron handsfree mode"));
    EXPECT_EQ(coordinator->state(), DictationState::idle);
    EXPECT_TRUE(environment->published.empty()) << "it never left idle";
    EXPECT_TRUE(recorders.empty());
    EXPECT_EQ(standardRecorder->takes, 0);
    EXPECT_FALSE(coordinator->isLatencyTraceOpen());
}

TEST_F(StreamingDictationTest, AnIncompleteTranscriptIsNotStoredAndTheUserIsTold)
{
    struct Case {
        DictationOutputMode mode;
        const char* warning;
        std::vector<std::string> typed;
    };
    for (const Case& item : {Case{DictationOutputMode::paste, DictationCoordinator::incompleteTranscriptWarning, {"Remember"}},
                             Case{DictationOutputMode::voiceNote, DictationCoordinator::incompleteVoiceNoteWarning, {}}}) {
        SCOPED_TRACE(item.warning);
        environment->warnings.clear();
        environment->typed.clear();
        texts = {"Remember", "!"};
        startStreaming(item.mode);
        recorder().deliver(kChunk + 100);
        pump();
        stopAndDrain();
        EXPECT_EQ(environment->typed, item.typed);
        EXPECT_THAT(environment->warnings, ElementsAre(item.warning));
        EXPECT_TRUE(store.recentDictations(10, 0).empty());
        EXPECT_EQ(coordinator->state(), DictationState::idle);
        EXPECT_TRUE(engineGateIsFree());
    }
    // The Voice Note's audio left the store for the kept folder when the next note asked for it.
    texts = {"Next"};
    startStreaming(DictationOutputMode::voiceNote);
    EXPECT_EQ(recorders.size(), 3u) << "the next note starts";
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(support() / "Unfinished Voice Notes")) {
        kept.push_back(entry.path());
    }
    EXPECT_EQ(kept.size(), 1u);
    coordinator->cancel();
    pump();
}

TEST_F(StreamingDictationTest, ASessionThatEndsWithoutAStopStoresNothingAndGivesTheEngineBack)
{
    struct Case {
        const char* name;
        std::function<void()> end;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases{
        {"cancelled", [&] { coordinator->cancel(); }, {}},
        {"taken over by a meeting",
         [&] {
             environment->meetingRecording = true;
             coordinator->cancelAudioSessionForMeetingRecordingIfNeeded();
             coordinator->stop();  // a stop while the meeting records keeps nothing
         },
         {}},
        {"the microphone fails", [&] { recorder().fail(); }, {"Streaming dictation stopped: the microphone went away"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        environment->warnings.clear();
        environment->typed.clear();
        environment->meetingRecording = false;
        texts = {"Hello"};
        startStreaming();
        recorder().deliver(kChunk);
        pump();
        item.end();
        pump();
        advance(100ms);
        EXPECT_EQ(coordinator->state(), DictationState::idle);
        EXPECT_FALSE(coordinator->isNemotronStreaming());
        EXPECT_THAT(environment->typed, ElementsAre("Hello")) << "typed words stay typed";
        EXPECT_EQ(environment->warnings, item.warnings);
        EXPECT_TRUE(store.recentDictations(10, 0).empty());
        EXPECT_FALSE(recorder().running);
        EXPECT_TRUE(engineGateIsFree());
    }
}

TEST_F(StreamingDictationTest, AMicrophoneThatWillNotStartEndsTheDictationWithAWarning)
{
    nextRecorderFailsToStart = true;
    startStreaming();
    EXPECT_EQ(coordinator->state(), DictationState::idle);
    EXPECT_THAT(environment->warnings, ElementsAre(HasSubstr("couldn’t start the microphone")));
    EXPECT_TRUE(engineGateIsFree());
    EXPECT_EQ(standardRecorder->takes, 0) << "no fallback to the standard path";
}

// A stop or a cancel while the engine is still being prepared: the preparation is called off and,
// had it got the engine, would give it back at once.
TEST_F(StreamingDictationTest, EndingBeforeTheEngineArrivesCallsOffItsPreparation)
{
    for (const bool stops : {true, false}) {
        SCOPED_TRACE(stops ? "stop" : "cancel");
        engineHold = std::make_shared<Latch<bool>>();
        testing::StandardErrorCapture capture;
        startStreaming();
        EXPECT_TRUE(recorders.empty());
        if (stops) {
            coordinator->stop();
        } else {
            coordinator->cancel();
        }
        pump();
        EXPECT_EQ(coordinator->state(), DictationState::idle);
        EXPECT_FALSE(coordinator->isNemotronStreaming());
        engineHold->resolve(true);
        pump();
        const std::string log = capture.finish();
        EXPECT_THAT(log, HasSubstr("nemotron_streaming_lease_acquisition_cancelled"));
        if (stops) {
            EXPECT_THAT(log, HasSubstr("nemotron_streaming_stop_completed characters=0"));
        }
        EXPECT_TRUE(recorders.empty());
        EXPECT_TRUE(store.recentDictations(10, 0).empty());
        EXPECT_TRUE(environment->warnings.empty());
        engineHold.reset();
        EXPECT_TRUE(engineGateIsFree());
    }
}

// Nemotron Streaming has only a Core ML model, which nothing here loads: choosing it tells the
// user so, and nothing records on another path instead.
TEST_F(StreamingDictationTest, TheRealStreamingEngineSaysWhyItCannotRunHere)
{
    realEngine = true;
    testing::StandardErrorCapture capture;
    startStreaming();
    pumpUntilIdle();
    EXPECT_EQ(coordinator->state(), DictationState::idle);
    ASSERT_EQ(environment->warnings.size(), 1u);
    EXPECT_THAT(environment->warnings.front(), HasSubstr("Dictation couldn’t start: Nemotron Streaming can't run on Linux yet"));
    EXPECT_THAT(environment->warnings.front(), HasSubstr("Core ML"));
    EXPECT_THAT(capture.finish(), HasSubstr("nemotron_streaming_lease_acquisition_failed"));
    EXPECT_TRUE(recorders.empty());
    EXPECT_EQ(standardRecorder->takes, 0);
    EXPECT_TRUE(engineGateIsFree());
}

TEST_F(StreamingDictationTest, QuittingStopsTheDictationStoresItsTextAndGivesTheEngineBack)
{
    texts = {"Almost done"};
    startStreaming();
    recorder().deliver(kChunk);
    pump();
    clock.advance(1s);
    bool settled = false;
    [](DictationCoordinator& dictation, bool& done) -> Task<void> {
        co_await dictation.settleCaptureForApplicationTermination();
        co_await dictation.settleRecorderGraphForApplicationTermination();
        co_await dictation.shutdownStreaming();
        done = true;
    }(*coordinator, settled).startDetached(main);
    pump();
    advance(2500ms);
    for (int round = 0; round < 2000 && !settled; ++round) {
        pump();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(settled);
    EXPECT_TRUE(coordinator->hasSettledOwnersForApplicationTermination());
    const auto rows = store.recentDictations(10, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().rawText, "Almost done");
    EXPECT_TRUE(engineGateIsFree());
}

}  // namespace
}  // namespace tandrel
