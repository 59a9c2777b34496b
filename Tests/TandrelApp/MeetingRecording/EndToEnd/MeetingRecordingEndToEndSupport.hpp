#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/ManualExecutor.hpp"
#include "Engines/GeneratedWhisperTranscription.hpp"
#include "TandrelApp/MeetingRecording/CompletedMeetingPersistence.hpp"
#include "TandrelApp/MeetingRecording/MeetingEditorPersistence.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelApp/MeetingRecording/MeetingSessionRecording.hpp"
#include "TandrelApp/MeetingRecording/Support/NoStartContextEnvironment.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel::testing {

class BackgroundCommand;

// The application's side as the tray application gives it, over the test's library and engines.
class EndToEndEnvironment final : public NoStartContextEnvironment {
public:
    EndToEndEnvironment(DictationStore& store, GeneratedWhisperTranscription& engine);

    bool requireDatabaseAvailable(DatabaseActionBoundary) override { return true; }
    bool isDatabaseAvailable() const override { return true; }
    void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode) override;
    DictationStore& dictationStore() override { return store_; }
    bool isTerminationAdmissionSealed() const override { return false; }
    AppConfig config() const override { return settings; }
    std::optional<BackendOption> meetingTranscriptionBackend() override { return GeneratedWhisperTranscription::backend(); }
    Task<void> prepareTranscriptionModel(BackendOption backend, std::function<void(const ModelPreparationProgress&)> progress) override;
    void presentErrorAlert(const std::string& title, const std::string& message) override;
    void syncAppState() override {}
    void showMeetingDocument(std::int64_t) override {}
    void showMeetingsWindow() override {}
    void openExternalLink(const std::string&) override {}
    void publishLocalAPIEvent(const LocalAPILifecycleEvent&) override {}
    void setMeetingProcessingIndicator(bool) override {}
    void showMeetingCompletionNotification(std::int64_t id, const std::string&) override { completed.push_back(id); }
    // The save question is answered "Save Recording"; no other alert is expected.
    std::optional<std::function<void()>> beginAlert(const MeetingRecordingAlert& alert, MeetingRecordingAlertAnchor,
                                                    AlertCompletion completion) override;
    bool presentAlert(const MeetingRecordingAlert& alert, AlertCompletion) override;
    void beep() override {}
    std::string applicationDisplayName() const override { return "Velloro"; }
    bool canOpenSoundSettings() const override { return false; }
    void openSoundSettings() override {}
    void revealInFileManager(const std::filesystem::path&) override {}
    void leaveMeetingIfSelected(std::int64_t) override {}
    DatabaseAvailabilityState databaseAvailability() const override { return DatabaseAvailabilityState::available(); }
    MeetingEditorPersistence& meetingEditorPersistence() override { return editorPersistence_; }
    void showMeetingProcessingStage(const std::string&) override {}
    std::optional<std::int64_t> liveMeetingTranscriptOwnerID() const override { return liveTranscriptOwnerID; }
    void setLiveMeetingTranscript(const std::string& text, std::optional<std::int64_t> ownerID) override {
        liveTranscript = text;
        liveTranscriptOwnerID = ownerID;
    }

    // The settings of the moment, read on the main thread.
    AppConfig settings;
    std::string liveTranscript;
    std::optional<std::int64_t> liveTranscriptOwnerID;
    std::vector<std::int64_t> completed;

private:
    DictationStore& store_;
    GeneratedWhisperTranscription& engine_;
    MeetingEditorPersistenceRegistry editorRegistry_;
    MeetingEditorPersistence editorPersistence_;
};

// Completed-meeting persistence, noting the length of the stop job's two recordings as they are
// handed over: completing the job clears the row's microphone and system paths and releases them.
class ObservedPersistence final : public MeetingResultPersisting {
public:
    explicit ObservedPersistence(std::shared_ptr<CompletedMeetingPersistence> persistence) : persistence_(std::move(persistence)) {}
    Task<std::optional<std::filesystem::path>> prepareStopJobSavedRecording(const MeetingSessionResult& result,
                                                                            bool shouldSave) override;
    Task<CompletedMeetingPersistenceResult> persistCompletedMeetingResultAndDispatchHook(
        const MeetingSessionResult& result, std::optional<std::int64_t> existingMeetingID, std::optional<bool> saveDecision,
        std::optional<std::filesystem::path> savedRecording) override;

    struct HandedOver {
        std::optional<std::filesystem::path> microphone;
        std::optional<std::filesystem::path> system;
        bool fromStopJob = false;
    };
    std::vector<HandedOver> handedOver;
    std::vector<double> recordingSeconds;  // microphone, system

private:
    std::shared_ptr<CompletedMeetingPersistence> persistence_;
};

// One meeting recorder as the tray application builds it, over `folder`: the coordinator starts
// the real session with its real captures on the private sound server, whisper.cpp transcribes,
// and the stop runs the whole pipeline into completed-meeting persistence over a real library
// ("library.db") and a private support folder ("support").
class EndToEndMeetingRecorder {
public:
    explicit EndToEndMeetingRecorder(const std::filesystem::path& folder);
    ~EndToEndMeetingRecorder();

    static std::filesystem::path supportFolder(const std::filesystem::path& folder) { return folder / "support"; }
    static std::filesystem::path libraryFile(const std::filesystem::path& folder) { return folder / "library.db"; }
    // The stop-job store of a recorder over `folder`, as the next start of the application builds it.
    static MeetingStopMediaDurabilityStore stopDurabilityStore(const std::filesystem::path& folder);

    // Runs the main thread until `done` or `limit` (a guard against hanging), noting every status
    // the live row passes through.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit);
    // Starts a meeting, lets espeak-ng speak into the microphone and the default output for
    // `speaking`, then asks for the stop; false when the meeting never started recording. In
    // between, `whileRecording` runs on the main thread once the meeting records.
    [[nodiscard]] bool recordAndStop(std::chrono::seconds speaking, const std::function<void()>& whileRecording = {});
    // recordAndStop without the stop: the meeting is still recording when it answers true.
    [[nodiscard]] bool record(std::chrono::seconds speaking, const std::function<void()>& whileRecording = {});
    // Pumps until the stop has finished and, as a quit does, its clean-up of what it promoted.
    [[nodiscard]] bool finishStop();

    const std::filesystem::path support;
    DictationStore store;
    GeneratedWhisperTranscription engine;
    EndToEndEnvironment environment;
    TemporaryArtifactManager artifacts;
    const MeetingStopMediaDurabilityStore durability;
    ManualExecutor main;
    CompletedMeetingPersistenceHost persistenceHost;
    std::shared_ptr<CompletedMeetingPersistence> persistence;
    std::shared_ptr<ObservedPersistence> observed;
    std::shared_ptr<MeetingSessionRecording> recording;
    std::shared_ptr<MeetingRecordingCoordinator> coordinator;
    std::optional<std::int64_t> meetingID;
    std::vector<MeetingStatus> statuses;

private:
    // A real output renders all the time; the null sink only while something plays into it.
    std::unique_ptr<BackgroundCommand> outputSilence_;
};

double wavSeconds(const std::filesystem::path& path);
// The stop-job manifests ("stop-job-<state>.json") left anywhere under `folder`.
std::vector<std::filesystem::path> stopManifestsUnder(const std::filesystem::path& folder);

}  // namespace tandrel::testing
