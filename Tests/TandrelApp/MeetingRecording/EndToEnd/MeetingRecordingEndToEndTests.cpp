// A meeting recorded end to end on the private sound server: espeak-ng speaks into the test
// microphone and into the default output, the coordinator starts the real session with its real
// captures, whisper.cpp transcribes with a generated model, and the stop runs the whole pipeline
// into completed-meeting persistence over a real library.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Engines/GeneratedWhisperTranscription.hpp"
#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelApp/AudioCapture/RouteAwareMeetingMicRecorder.hpp"
#include "TandrelApp/MeetingRecording/CompletedMeetingPersistence.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelApp/MeetingRecording/MeetingSessionRecording.hpp"
#include "TandrelApp/MeetingSession/CoordinatorChunkTranscriber.hpp"
#include "TandrelApp/MeetingSession/CoordinatorSessionDiarization.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelCore/Audio/WavReader.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The application's side as the tray application gives it, over the test's library and engines.
class EndToEndEnvironment final : public MeetingRecordingCoordinatorEnvironment {
public:
    EndToEndEnvironment(DictationStore& store, std::shared_ptr<TranscriptionCoordinator> transcription, BackendOption backend)
        : store_(store), transcription_(std::move(transcription)), backend_(std::move(backend)) {}

    bool requireDatabaseAvailable(DatabaseActionBoundary) override { return true; }
    bool isDatabaseAvailable() const override { return true; }
    void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode) override { ADD_FAILURE() << "library made unavailable"; }
    DictationStore& dictationStore() override { return store_; }
    bool isTerminationAdmissionSealed() const override { return false; }
    AppConfig config() const override { return settings; }
    std::optional<BackendOption> meetingTranscriptionBackend() override { return backend_; }
    Task<void> prepareTranscriptionModel(BackendOption backend, std::function<void(const ModelPreparationProgress&)> progress) override {
        co_await transcription_->preloadRequired(std::move(backend), false, true, std::move(progress));
    }
    void presentErrorAlert(const std::string& title, const std::string& message) override {
        ADD_FAILURE() << "alert: " << title << ": " << message;
    }
    void syncAppState() override {}
    void showMeetingDocument(std::int64_t) override {}
    void showMeetingsWindow() override {}
    void openExternalLink(const std::string&) override {}
    void publishLocalAPIEvent(const LocalAPILifecycleEvent&) override {}
    void setMeetingProcessingIndicator(bool) override {}
    void showMeetingCompletionNotification(std::int64_t id, const std::string&) override { completed.push_back(id); }
    Task<bool> askWhetherToSaveRecording(const MeetingSessionResult&) override { co_return true; }

    AppConfig settings;
    std::vector<std::int64_t> completed;

private:
    DictationStore& store_;
    std::shared_ptr<TranscriptionCoordinator> transcription_;
    BackendOption backend_;
};

double wavSeconds(const fs::path& path) {
    const auto wav = WavReader::readFloatMonoWAV(path);
    return wav.sampleRate > 0 ? static_cast<double>(wav.samples.size()) / static_cast<double>(wav.sampleRate) : 0;
}

// Completed-meeting persistence, noting the length of the stop job's two recordings as they are
// handed over: completing the job clears the row's microphone and system paths and releases them.
class ObservedPersistence final : public MeetingResultPersisting {
public:
    explicit ObservedPersistence(std::shared_ptr<CompletedMeetingPersistence> persistence) : persistence_(std::move(persistence)) {}
    Task<std::optional<fs::path>> prepareStopJobSavedRecording(const MeetingSessionResult& result, bool shouldSave) override {
        return persistence_->prepareStopJobSavedRecording(result, shouldSave);
    }
    Task<CompletedMeetingPersistenceResult> persistCompletedMeetingResultAndDispatchHook(
        const MeetingSessionResult& result, std::optional<std::int64_t> existingMeetingID, std::optional<bool> saveDecision,
        std::optional<fs::path> savedRecording) override {
        handedOver.push_back({result.rawMicRecordingURL, result.systemRecordingURL, result.stopMediaPromotion != nullptr});
        for (const auto& url : {result.rawMicRecordingURL, result.systemRecordingURL}) {
            recordingSeconds.push_back(url ? wavSeconds(*url) : 0);
        }
        return persistence_->persistCompletedMeetingResultAndDispatchHook(result, existingMeetingID, saveDecision,
                                                                          std::move(savedRecording));
    }

    struct HandedOver {
        std::optional<fs::path> microphone;
        std::optional<fs::path> system;
        bool fromStopJob = false;
    };
    std::vector<HandedOver> handedOver;
    std::vector<double> recordingSeconds;  // microphone, system

private:
    std::shared_ptr<CompletedMeetingPersistence> persistence_;
};


// The stop-job manifests ("stop-job-<state>.json") left anywhere under `folder`.
std::vector<fs::path> stopManifestsUnder(const fs::path& folder) {
    std::vector<fs::path> manifests;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("stop-job-", 0) == 0) {
                manifests.push_back(entry.path());
            }
        }
    }
    return manifests;
}

TEST(MeetingRecordingEndToEndTest, TenSecondsOfSpeechBecomeOneCompletedMeetingWithBothRecordingsAndATranscript) {
    if (!testing::hasTestSoundServer()) {
        TANDREL_MISSING_SERVICE("no private sound server: run through scripts/with-test-services");
    }
    testing::TemporaryDirectory folder;
    const fs::path support = folder / "support";
    fs::create_directory(support);
    ::chmod(support.c_str(), 0700);
    DictationStore store(folder / "library.db");
    store.prepareForUse();

    const testing::GeneratedWhisperTranscription whisper(folder.path());
    const auto& transcription = whisper.coordinator;
    EndToEndEnvironment environment(store, transcription, whisper.backend());

    TemporaryArtifactManager artifacts{folder / "temporary", TemporaryArtifactIdentity{"unbundled", "Velloro Tests"},
                                       "6F1C1E0A-8E0B-4C57-9C55-0B3B0C0D0E61", TemporaryArtifactManager::defaultExpirationInterval};
    const MeetingStopMediaDurabilityStore durability(support, MeetingStopMediaDurabilityStore::standardized(artifacts.ownedArtifactRoot()));

    ManualExecutor main;
    CompletedMeetingPersistenceHost persistenceHost;
    persistenceHost.requireDatabaseAvailable = [](DatabaseActionBoundary) { return true; };
    persistenceHost.requireMeetingFinalizationDatabase = [] {};
    persistenceHost.transitionDatabaseUnavailable = [](DatabaseUnavailableReasonCode) { ADD_FAILURE() << "library made unavailable"; };
    persistenceHost.config = [&environment] { return environment.settings; };
    const auto persistence = std::make_shared<CompletedMeetingPersistence>(CompletedMeetingPersistence::Dependencies{
        main, store, [durability] { return durability; }, support / "speaker-samples", persistenceHost});

    const auto observed = std::make_shared<ObservedPersistence>(persistence);
    std::shared_ptr<MeetingSessionRecording> recording;
    const auto coordinator = MeetingRecordingCoordinator::make({
        .main = main,
        .background = BackgroundPool::shared(),
        .environment = environment,
        .persistence = observed,
        .makeSession = [&](const MeetingRecordingSessionRequest& request) -> std::shared_ptr<MeetingRecordingSession> {
            auto microphone = RouteAwareMeetingMicRecorder::make(
                artifacts, [] { return std::optional<MeetingMicRouteDiagnosticsSnapshot>(); },
                std::make_shared<SerialQueue>("test.route-aware-meeting-mic-recorder-lifecycle"));
            auto session = MeetingSession::make(request.title, request.initialTitleSource, request.backend, request.config,
                                                std::make_shared<CoordinatorChunkTranscriber>(*transcription),
                                                {std::move(microphone), nullptr, nullptr}, artifacts);
            // The application's diarization hooks (no diarization model here: the stop degrades
            // to the unavailable engine, as on a machine without one).
            installCoordinatorDiarization(*session, transcription);
            recording = std::make_shared<MeetingSessionRecording>(std::move(session), request.calendarEventID);
            return recording;
        },
        .makeDurabilityStore = [durability] { return durability; },
        .recordingSupportDirectory = support,
    });

    // The statuses the live row passes through, read after every step of the main thread.
    std::optional<std::int64_t> meetingID;
    std::vector<MeetingStatus> statuses;
    const auto pumpUntil = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (!main.runOne()) {
                std::this_thread::sleep_for(10ms);
            }
            if (!meetingID) {
                meetingID = coordinator->activeMeetingID();
            }
            if (meetingID) {
                if (const auto row = store.meeting(*meetingID); row && (statuses.empty() || statuses.back() != row->status)) {
                    statuses.push_back(row->status);
                }
            }
        }
        return done();
    };

    // A real output renders all the time; the null sink only while something plays into it.
    testing::BackgroundCommand outputSilence("exec pacat --playback --device=velloro_test_output --latency-msec=20 --raw </dev/zero");

    ASSERT_TRUE(coordinator->startMeetingRecording({"Weekly sync", MeetingInitialTitleSource::fallback}, std::nullopt, false,
                                                   std::nullopt));
    ASSERT_TRUE(pumpUntil([&] { return coordinator->isRecording(); }, 60s)) << "the meeting never started recording";
    ASSERT_TRUE(meetingID);

    const std::string words =
        "good morning everyone, thank you for joining the weekly sync. today we review the release plan, "
        "the open bugs and the schedule for next week";
    const auto recordingStarted = std::chrono::steady_clock::now();
    {
        testing::BackgroundCommand microphone(testing::speechCommand(words));
        testing::BackgroundCommand other(testing::speechCommand(words + " and the budget", "velloro_test_output"));
        pumpUntil([&] { return std::chrono::steady_clock::now() - recordingStarted >= 10s; }, 20s);
    }
    coordinator->stopMeetingRecording("user");
    ASSERT_TRUE(pumpUntil([&] { return !coordinator->isStoppingMeetingRecording() && coordinator->meetingFinalizationTasks().empty(); },
                          180s))
        << "the stop never finished";
    // As a quit does: the clean-up of what the stop promoted ends before the library closes.
    const Task<void> cleanup = persistence->awaitStopJobMediaCleanups();
    cleanup.startDetached(main);
    ASSERT_TRUE(pumpUntil([&] { return cleanup.isDone(); }, 30s));
    outputSilence.terminate();

    const auto meetings = store.recentMeetings();
    ASSERT_EQ(meetings.size(), 1u);
    const MeetingRecord& meeting = meetings.front();
    EXPECT_EQ(meeting.id, *meetingID);
    EXPECT_EQ(meeting.status, MeetingStatus::completed);
    EXPECT_EQ(statuses, (std::vector{MeetingStatus::recording, MeetingStatus::processing, MeetingStatus::completed}));
    EXPECT_EQ(environment.completed, std::vector{*meetingID});

    // The stop job carried both recordings, each about as long as the meeting.
    ASSERT_EQ(observed->handedOver.size(), 1u);
    EXPECT_TRUE(observed->handedOver.front().fromStopJob);
    ASSERT_TRUE(observed->handedOver.front().microphone);
    ASSERT_TRUE(observed->handedOver.front().system);
    EXPECT_NE(*observed->handedOver.front().microphone, *observed->handedOver.front().system);
    for (const double seconds : observed->recordingSeconds) {
        EXPECT_GT(seconds, 7.0);
        EXPECT_LT(seconds, 20.0);
    }
    // The completed row keeps the saved recording; the stop job's copies are released with it.
    EXPECT_FALSE(meeting.micAudioPath);
    EXPECT_FALSE(meeting.systemAudioPath);
    ASSERT_TRUE(meeting.savedRecordingPath);
    ASSERT_TRUE(fs::is_regular_file(*meeting.savedRecordingPath));
    EXPECT_GT(wavSeconds(*meeting.savedRecordingPath), 7.0);
    EXPECT_LT(wavSeconds(*meeting.savedRecordingPath), 20.0);
    for (const auto& url : {observed->handedOver.front().microphone, observed->handedOver.front().system}) {
        EXPECT_FALSE(fs::exists(*url)) << *url;
    }
    EXPECT_GT(meeting.durationSeconds, 7.0);
    EXPECT_LT(meeting.durationSeconds, 30.0);
    // The generated model's words are gibberish, but they are its own.
    EXPECT_FALSE(meeting.rawTranscript.empty());
    EXPECT_GT(meeting.wordCount, 0);

    // Nothing is left for stop-job recovery: the job is completed, its manifests and media gone.
    EXPECT_FALSE(store.hasUnfinishedMeetingStopJobs());
    ASSERT_TRUE(recording);
    const auto job = store.meetingStopJob(recording->stopJobID());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->state, MeetingStopJobState::completed);
    EXPECT_EQ(stopManifestsUnder(durability.recoveryRoot()), std::vector<fs::path>{});
}

}  // namespace
}  // namespace tandrel
