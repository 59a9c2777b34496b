#include "MeetingRecordingEndToEndSupport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelApp/AudioCapture/RouteAwareMeetingMicRecorder.hpp"
#include "TandrelApp/MeetingSession/CoordinatorChunkTranscriber.hpp"
#include "TandrelApp/MeetingSession/CoordinatorSessionDiarization.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelCore/Audio/WavReader.hpp"

namespace tandrel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TemporaryArtifactManager temporaryArtifacts(const fs::path& folder) {
    return TemporaryArtifactManager(folder / "temporary", TemporaryArtifactIdentity{"unbundled", "Velloro Tests"},
                                    "6F1C1E0A-8E0B-4C57-9C55-0B3B0C0D0E61", TemporaryArtifactManager::defaultExpirationInterval);
}

fs::path privateFolder(const fs::path& path) {
    fs::create_directories(path);
    ::chmod(path.c_str(), 0700);
    return path;
}

}  // namespace

double wavSeconds(const fs::path& path) {
    const auto wav = WavReader::readFloatMonoWAV(path);
    return wav.sampleRate > 0 ? static_cast<double>(wav.samples.size()) / static_cast<double>(wav.sampleRate) : 0;
}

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

// --- The application's side ---

EndToEndEnvironment::EndToEndEnvironment(DictationStore& store, GeneratedWhisperTranscription& engine)
    : store_(store), engine_(engine),
      editorPersistence_(store, editorRegistry_,
                         {.requireDatabaseAvailable = [](DatabaseActionBoundary) { return true; },
                          .transitionDatabaseUnavailable = [this](DatabaseUnavailableReasonCode reason) { transitionDatabaseUnavailable(reason); },
                          .forgetLiveMeetingTitle = {}}) {}

void EndToEndEnvironment::transitionDatabaseUnavailable(DatabaseUnavailableReasonCode) { ADD_FAILURE() << "library made unavailable"; }

Task<void> EndToEndEnvironment::prepareTranscriptionModel(BackendOption backend,
                                                          std::function<void(const ModelPreparationProgress&)> progress) {
    co_await engine_.coordinator->preloadRequired(std::move(backend), false, true, std::move(progress));
}

std::optional<std::function<void()>> EndToEndEnvironment::beginAlert(const MeetingRecordingAlert& alert,
                                                                    MeetingRecordingAlertAnchor, AlertCompletion completion) {
    EXPECT_EQ(alert.messageText, "Save meeting recording?");
    completion({0U, false});
    return std::function<void()>();
}

bool EndToEndEnvironment::presentAlert(const MeetingRecordingAlert& alert, AlertCompletion) {
    ADD_FAILURE() << "alert: " << alert.messageText << ": " << alert.informativeText;
    return true;
}

void EndToEndEnvironment::presentErrorAlert(const std::string& title, const std::string& message) {
    ADD_FAILURE() << "alert: " << title << ": " << message;
}

Task<std::optional<fs::path>> ObservedPersistence::prepareStopJobSavedRecording(const MeetingSessionResult& result, bool shouldSave) {
    return persistence_->prepareStopJobSavedRecording(result, shouldSave);
}

Task<CompletedMeetingPersistenceResult> ObservedPersistence::persistCompletedMeetingResultAndDispatchHook(
    const MeetingSessionResult& result, std::optional<std::int64_t> existingMeetingID, std::optional<bool> saveDecision,
    std::optional<fs::path> savedRecording) {
    handedOver.push_back({result.rawMicRecordingURL, result.systemRecordingURL, result.stopMediaPromotion != nullptr});
    for (const auto& url : {result.rawMicRecordingURL, result.systemRecordingURL}) {
        recordingSeconds.push_back(url ? wavSeconds(*url) : 0);
    }
    return persistence_->persistCompletedMeetingResultAndDispatchHook(result, existingMeetingID, saveDecision, std::move(savedRecording));
}

// --- The recorder ---

EndToEndMeetingRecorder::EndToEndMeetingRecorder(const fs::path& folder)
    : support(privateFolder(supportFolder(folder))),
      store(libraryFile(folder)),
      engine(folder),
      environment(store, engine),
      artifacts(temporaryArtifacts(folder)),
      durability(stopDurabilityStore(folder)) {
    store.prepareForUse();
    persistenceHost.requireDatabaseAvailable = [](DatabaseActionBoundary) { return true; };
    persistenceHost.requireMeetingFinalizationDatabase = [] {};
    persistenceHost.transitionDatabaseUnavailable = [](DatabaseUnavailableReasonCode) { ADD_FAILURE() << "library made unavailable"; };
    persistenceHost.config = [this] { return environment.settings; };
    persistence = std::make_shared<CompletedMeetingPersistence>(CompletedMeetingPersistence::Dependencies{
        main, store, [durability = durability] { return durability; }, support / "speaker-samples", persistenceHost});
    observed = std::make_shared<ObservedPersistence>(persistence);
    const std::shared_ptr<TranscriptionCoordinator> transcription = engine.coordinator;
    coordinator = MeetingRecordingCoordinator::make({
        .main = main,
        .background = BackgroundPool::shared(),
        .clock = SystemClock::shared(),
        .environment = environment,
        .persistence = observed,
        .makeSession = [this, transcription](const MeetingRecordingSessionRequest& request) -> std::shared_ptr<MeetingRecordingSession> {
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
        .makeDurabilityStore = [durability = durability] { return durability; },
        .recordingSupportDirectory = support,
    });
}

MeetingStopMediaDurabilityStore EndToEndMeetingRecorder::stopDurabilityStore(const fs::path& folder) {
    return MeetingStopMediaDurabilityStore(supportFolder(folder),
                                           MeetingStopMediaDurabilityStore::standardized(temporaryArtifacts(folder).ownedArtifactRoot()));
}

EndToEndMeetingRecorder::~EndToEndMeetingRecorder() {
    if (outputSilence_) {
        outputSilence_->terminate();
    }
}

bool EndToEndMeetingRecorder::pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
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
}

bool EndToEndMeetingRecorder::recordAndStop(std::chrono::seconds speaking, const std::function<void()>& whileRecording) {
    if (!record(speaking, whileRecording)) {
        return false;
    }
    coordinator->stopMeetingRecording("user");
    return true;
}

bool EndToEndMeetingRecorder::record(std::chrono::seconds speaking, const std::function<void()>& whileRecording) {
    outputSilence_ = std::make_unique<BackgroundCommand>("exec pacat --playback --device=velloro_test_output --latency-msec=20 --raw </dev/zero");
    if (!coordinator->startMeetingRecording({"Weekly sync", MeetingInitialTitleSource::fallback}, std::nullopt, false, std::nullopt) ||
        !pumpUntil([&] { return coordinator->isRecording(); }, 60s) || !meetingID) {
        return false;
    }
    if (whileRecording) {
        whileRecording();
    }
    const std::string words =
        "good morning everyone, thank you for joining the weekly sync. today we review the release plan, "
        "the open bugs and the schedule for next week";
    const auto recordingStarted = std::chrono::steady_clock::now();
    {
        BackgroundCommand microphone(speechCommand(words));
        BackgroundCommand other(speechCommand(words + " and the budget", "velloro_test_output"));
        pumpUntil([&] { return std::chrono::steady_clock::now() - recordingStarted >= speaking; }, speaking + 10s);
    }
    return true;
}

bool EndToEndMeetingRecorder::finishStop() {
    if (!pumpUntil([&] { return !coordinator->isStoppingMeetingRecording() && coordinator->meetingFinalizationTasks().empty(); }, 180s)) {
        return false;
    }
    const Task<void> cleanup = persistence->awaitStopJobMediaCleanups();
    cleanup.startDetached(main);
    return pumpUntil([&] { return cleanup.isDone(); }, 30s);
}

}  // namespace tandrel::testing
