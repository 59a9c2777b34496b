#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/MeetingRecording/MeetingEditorPersistence.hpp"
#include "TandrelApp/MeetingRecording/MeetingMediaDeletionOutboxDrain.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"

namespace tandrel::testing {

// A session whose capture commits at once (or fails as told), whose phases give recognisable
// artifacts, and whose halt names the WAV files the fixture wrote into the trusted root.
class ScriptedRecordingSession final : public MeetingRecordingSession {
public:
    std::exception_ptr startError;
    bool failsAfterCommit = false;
    std::function<void()> duringStart;
    std::function<void()> afterCommit;
    std::map<StopPipelinePhase, int> failuresLeft;
    std::vector<StopPipelinePhase> ran;
    std::map<MeetingStopMediaRole, std::filesystem::path> sources;
    bool freezeFails = false;
    bool frozen = false;
    // False: the session forgets its arming, as a stop that never became durable.
    bool keepsArming = true;
    bool paused = false;
    // The merged recording the stop kept, for the save decision.
    std::optional<std::filesystem::path> retainedRecording;

    Task<void> start() override {
        ownership_.beginCapture();
        if (duringStart) duringStart();
        if (startError && !failsAfterCommit) {
            ownership_.markDiscarded();
            std::rethrow_exception(startError);
        }
        ownership_.commitCapture();
        startTime_ = currentSystemDate();
        if (afterCommit) afterCommit();
        if (startError) std::rethrow_exception(startError);
        co_return;
    }
    MeetingStartOwnership& startOwnership() override { return ownership_; }
    bool isRecording() const override {
        const auto state = const_cast<MeetingStartOwnership&>(ownership_).state();
        return state == MeetingStartOwnershipState::published || state == MeetingStartOwnershipState::publishedStopRequested;
    }
    bool isPaused() const override { return paused; }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    void discardCaptureResources() override { discarded = true; }
    std::optional<Date> startTime() const override { return startTime_; }
    UUID stopJobID() const override { return jobID_; }
    UUID stopSessionID() const override { return sessionID_; }
    MeetingStopArmingContext prepareForDurableStopArming(MeetingRecordingSavePolicy savePolicy) override {
        if (freezeFails) throw std::runtime_error("The capture could not be frozen.");
        frozen = true;
        MeetingStopArmingContext context;
        context.snapshot = {startTime_.value_or(currentSystemDate()), sources};
        context.savePolicy = savePolicy;
        context.transcriptionContext = {"whisper", "tiny", "en"};
        return context;
    }
    void cancelDurableStopArming() override { frozen = false; }
    void installDurableStop(MeetingStopMediaArming arming, Promoter promoter, PlanPreparer preparer) override {
        if (keepsArming) arming_ = std::move(arming);
        promoter_ = std::move(promoter);
        preparer_ = std::move(preparer);
    }
    std::optional<MeetingStopMediaArming> stopMediaArming() const override { return arming_; }
    std::optional<MeetingStopMediaPlan> preparedStopMediaPlan() const override { return plan_; }
    void setOnProgress(std::function<void(MeetingProcessingStage)> report) override { onProgress = std::move(report); }
    // What the stop phases would report, from any thread.
    std::function<void(MeetingProcessingStage)> onProgress;
    void setOnMicHealthChanged(std::function<void(const MeetingMicHealthSnapshot&)> onChange) override { micHealth = onChange; }
    std::function<void(const MeetingMicHealthSnapshot&)> micHealth;
    void setProcessingConfigProvider(ProcessingConfigProvider provider) override { processingConfig = std::move(provider); }
    ProcessingConfigProvider processingConfig;
    void setOnChunkTranscribed(std::function<void(const LiveTranscriptChunk&)> onChunk) override { chunkTranscribed = onChunk; }
    std::function<void(const LiveTranscriptChunk&)> chunkTranscribed;
    std::optional<Date> lastSystemSpeech() const override { return systemSpeech; }
    std::optional<Date> lastMicSpeech() const override { return micSpeech; }
    std::optional<Date> systemSpeech;
    std::optional<Date> micSpeech;

    Task<StopCheckpoint::HaltArtifacts> runHalt() override {
        enter(StopPipelinePhase::halt);
        StopCheckpoint::HaltArtifacts halt;
        halt.meetingStart = startTime_.value_or(currentSystemDate());
        halt.endTime = currentSystemDate();
        if (sources.contains(MeetingStopMediaRole::rawMic)) halt.rawStreamingMicURL = sources.at(MeetingStopMediaRole::rawMic);
        if (sources.contains(MeetingStopMediaRole::systemAudio)) halt.systemAudioURL = sources.at(MeetingStopMediaRole::systemAudio);
        ownership_.markStopped();
        if (arming_ && preparer_) plan_ = preparer_(halt, *arming_);
        co_return halt;
    }
    Task<StopCheckpoint::MediaArtifacts> runPromoteMedia(StopCheckpoint::HaltArtifacts halt) override {
        enter(StopPipelinePhase::promoteMedia);
        if (!arming_ || !promoter_) {
            co_return StopCheckpoint::MediaArtifacts{halt, nullptr};
        }
        auto promotion = std::make_shared<const MeetingStopMediaPromotion>(co_await promoter_(halt, *arming_));
        co_return StopCheckpoint::MediaArtifacts{promotion->halt, promotion};
    }
    Task<StopCheckpoint::TranscribeArtifacts> runTranscribeRemaining(StopCheckpoint::MediaArtifacts) override {
        enter(StopPipelinePhase::transcribeRemaining);
        co_return StopCheckpoint::TranscribeArtifacts{};
    }
    Task<StopCheckpoint::ReconcileArtifacts> runReconcile(StopCheckpoint::HaltArtifacts, StopCheckpoint::TranscribeArtifacts) override {
        enter(StopPipelinePhase::reconcile);
        StopCheckpoint::ReconcileArtifacts reconcile;
        reconcile.rawTranscript = "You: let's begin";
        co_return reconcile;
    }
    Task<StopCheckpoint::TitleArtifacts> runTitle(StopCheckpoint::ReconcileArtifacts) override {
        enter(StopPipelinePhase::title);
        co_return StopCheckpoint::TitleArtifacts{"Planning", false};
    }
    Task<StopCheckpoint::NotesArtifacts> runNotes(StopCheckpoint::ReconcileArtifacts, StopCheckpoint::TitleArtifacts) override {
        enter(StopPipelinePhase::notes);
        co_return StopCheckpoint::NotesArtifacts{};
    }
    Task<MeetingSessionResult> runPersist(StopCheckpoint checkpoint) override {
        enter(StopPipelinePhase::persist);
        MeetingSessionResult result = assembleMeetingSessionResult(checkpoint, {"Meeting", std::nullopt, nullptr}, {});
        result.retainedRecordingURL = retainedRecording;
        co_return result;
    }

    bool discarded = false;

private:
    void enter(StopPipelinePhase phase) {
        ran.push_back(phase);
        if (auto left = failuresLeft.find(phase); left != failuresLeft.end() && left->second > 0) {
            --left->second;
            throw std::runtime_error("The title model stopped responding.");
        }
    }

    MeetingStartOwnership ownership_;
    std::optional<Date> startTime_;
    const UUID jobID_ = UUID::random();
    const UUID sessionID_ = UUID::random();
    std::optional<MeetingStopMediaArming> arming_;
    std::optional<MeetingStopMediaPlan> plan_;
    Promoter promoter_;
    PlanPreparer preparer_;
};

class RecordingEnvironment final : public MeetingRecordingCoordinatorEnvironment {
public:
    explicit RecordingEnvironment(DictationStore& store)
        : editorPersistence(store, editorRegistry,
                            {.requireDatabaseAvailable = [this](DatabaseActionBoundary) { return databaseAvailable; },
                             .transitionDatabaseUnavailable = [this](DatabaseUnavailableReasonCode reason) { transitionDatabaseUnavailable(reason); },
                             .forgetLiveMeetingTitle = {}}),
          store_(store) {}

    bool databaseAvailable = true;
    bool sealed = false;
    AppConfig settings;
    std::optional<BackendOption> backend = BackendOption{"whisper", "tiny", "Whisper Tiny", "", "", false};
    std::exception_ptr modelError;
    std::function<void(const ModelPreparationProgress&)> modelProgress;
    std::function<void(const std::function<void(const ModelPreparationProgress&)>&)> duringModelPreparation;
    std::vector<std::pair<std::string, std::string>> alerts;
    std::vector<LocalAPILifecycleEvent> events;
    std::vector<std::string> openedLinks;
    std::vector<std::int64_t> completionNotices;
    std::vector<std::int64_t> shownDocuments;
    std::optional<DatabaseUnavailableReasonCode> unavailableReason;
    bool processing = false;

    // Boundaries refused while the library is otherwise available.
    std::set<DatabaseActionBoundary> refusedBoundaries;
    bool requireDatabaseAvailable(DatabaseActionBoundary boundary) override {
        return databaseAvailable && !refusedBoundaries.contains(boundary);
    }
    bool isDatabaseAvailable() const override { return databaseAvailable; }
    void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason) override {
        databaseAvailable = false;
        unavailableReason = reason;
    }
    DictationStore& dictationStore() override { return store_; }
    bool isTerminationAdmissionSealed() const override { return sealed; }
    AppConfig config() const override { return settings; }
    std::optional<BackendOption> meetingTranscriptionBackend() override { return backend; }
    Task<void> prepareTranscriptionModel(BackendOption, std::function<void(const ModelPreparationProgress&)> progress) override {
        modelProgress = progress;
        if (duringModelPreparation) duringModelPreparation(progress);
        if (modelError) std::rethrow_exception(modelError);
        co_return;
    }
    void presentErrorAlert(const std::string& title, const std::string& message) override { alerts.emplace_back(title, message); }
    void syncAppState() override {
        if (onSync) onSync();
    }
    std::function<void()> onSync;
    void showMeetingDocument(std::int64_t id) override { shownDocuments.push_back(id); }
    void showMeetingsWindow() override {}
    void openExternalLink(const std::string& url) override { openedLinks.push_back(url); }
    void publishLocalAPIEvent(const LocalAPILifecycleEvent& event) override { events.push_back(event); }
    void setMeetingProcessingIndicator(bool on) override { processing = on; }
    void showMeetingCompletionNotification(std::int64_t id, const std::string&) override { completionNotices.push_back(id); }
    DatabaseAvailabilityState databaseAvailability() const override {
        if (databaseAvailable) return DatabaseAvailabilityState::available();
        return unavailableReason ? DatabaseAvailabilityState::unavailable(*unavailableReason) : DatabaseAvailabilityState::checking();
    }
    MeetingEditorPersistence& meetingEditorPersistence() override { return editorPersistence; }
    void showMeetingProcessingStage(const std::string& word) override { stageWords.push_back(word); }
    std::optional<std::int64_t> liveMeetingTranscriptOwnerID() const override { return liveTranscriptOwnerID; }
    void setLiveMeetingTranscript(const std::string& text, std::optional<std::int64_t> ownerID) override {
        liveTranscript = text;
        liveTranscriptOwnerID = ownerID;
    }

    std::string liveTranscript;
    std::optional<std::int64_t> liveTranscriptOwnerID;

    std::vector<std::string> stageWords;
    MeetingEditorPersistenceRegistry editorRegistry;
    MeetingEditorPersistence editorPersistence;

    // Alerts begun on a window: the anchor's window is there while `windowAvailable` says so.
    struct ShownAlert {
        MeetingRecordingAlert alert;
        MeetingRecordingAlertAnchor anchor;
        AlertCompletion completion;
        bool closed = false;
    };
    bool windowAvailable = true;
    std::vector<ShownAlert> shownAlerts;
    int unshownAlertAttempts = 0;
    int beeps = 0;
    bool soundSettingsAvailable = true;
    int soundSettingsOpened = 0;
    std::vector<std::filesystem::path> revealed;
    std::vector<std::int64_t> leftMeetings;

    std::optional<std::function<void()>> beginAlert(const MeetingRecordingAlert& alert, MeetingRecordingAlertAnchor anchor,
                                                    AlertCompletion completion) override {
        if (!windowAvailable) {
            ++unshownAlertAttempts;
            return std::nullopt;
        }
        shownAlerts.push_back({alert, anchor, std::move(completion)});
        const std::size_t index = shownAlerts.size() - 1;
        return [this, index] { answer(index, {}); };
    }
    // Also noted among `alerts`, as the plain alerts are.
    bool presentAlert(const MeetingRecordingAlert& alert, AlertCompletion completion) override {
        if (!windowAvailable) {
            ++beeps;
            return false;
        }
        alerts.emplace_back(alert.messageText, alert.informativeText);
        shownAlerts.push_back({alert, MeetingRecordingAlertAnchor::visibleWindow, std::move(completion)});
        return true;
    }
    // The user (or a close) ends a shown alert; an alert ends once.
    void answer(std::size_t index, const MeetingRecordingAlertResponse& response) {
        ShownAlert& shown = shownAlerts.at(index);
        if (shown.closed) return;
        shown.closed = true;
        shown.completion(response);
    }
    void beep() override { ++beeps; }
    std::string applicationDisplayName() const override { return "Velloro"; }
    bool canOpenSoundSettings() const override { return soundSettingsAvailable; }
    void openSoundSettings() override { ++soundSettingsOpened; }
    void revealInFileManager(const std::filesystem::path& file) override { revealed.push_back(file); }
    void leaveMeetingIfSelected(std::int64_t id) override { leftMeetings.push_back(id); }

    // Detection, the calendar and what the user prepared for scheduled occurrences.
    std::vector<BackendOption> downloaded;
    std::optional<MeetingAutoStopSource> recentSource;
    std::map<std::string, MeetingCalendarContextSnapshot> calendarContexts;
    std::map<std::string, std::string> scheduledNotes;
    std::map<std::string, std::string> scheduledTemplates;
    bool templatesFileFails = false;
    int detectionSuppressions = 0;
    int detectionResumes = 0;
    int detectionSyncs = 0;
    int endConfirmations = 0;
    std::vector<std::optional<MeetingCandidate>> idleActivity;
    int latestActivityClears = 0;
    std::vector<std::pair<std::optional<Date>, std::string>> endNotifications;

    std::vector<BackendOption> downloadedTranscriptionBackends() override { return downloaded; }
    std::optional<MeetingAutoStopSource> recentMeetingAutoStopSource() override { return recentSource; }
    std::optional<MeetingCalendarContextSnapshot> calendarContextSnapshot(const std::string& key) override {
        const auto found = calendarContexts.find(key);
        return found != calendarContexts.end() ? std::optional(found->second) : std::nullopt;
    }
    const std::map<std::string, std::string>& scheduledMeetingNotes() const override { return scheduledNotes; }
    void removeScheduledMeetingNotes(const std::string& key) override { scheduledNotes.erase(key); }
    const std::map<std::string, std::string>& scheduledMeetingTemplates() const override { return scheduledTemplates; }
    void removeScheduledMeetingTemplate(const std::string& key) override {
        if (templatesFileFails) throw std::runtime_error("The templates file could not be written.");
        scheduledTemplates.erase(key);
    }
    void suppressMeetingDetectionWhileActive() override { ++detectionSuppressions; }
    void resumeMeetingDetectionAfterCooldown() override { ++detectionResumes; }
    void syncMeetingDetectionMonitor() override { ++detectionSyncs; }
    void requestMeetingEndConfirmation() override { ++endConfirmations; }
    void noteIdleMeetingActivity(const std::optional<MeetingCandidate>& candidate) override { idleActivity.push_back(candidate); }
    void clearLatestMeetingActivity() override { ++latestActivityClears; }
    void scheduleMeetingEndNotification(std::optional<Date> endDate, const std::string& title) override {
        endNotifications.emplace_back(endDate, title);
    }

private:
    DictationStore& store_;
};

class RecordingPersistence final : public MeetingResultPersisting {
public:
    std::vector<MeetingSessionResult> persisted;
    std::vector<std::optional<std::int64_t>> existingIDs;
    std::vector<std::optional<bool>> saveDecisions;
    std::exception_ptr failure;

    Task<std::optional<std::filesystem::path>> prepareStopJobSavedRecording(const MeetingSessionResult&, bool) override {
        co_return std::nullopt;
    }
    Task<CompletedMeetingPersistenceResult> persistCompletedMeetingResultAndDispatchHook(
        const MeetingSessionResult& result, std::optional<std::int64_t> existingMeetingID, std::optional<bool> shouldSave,
        std::optional<std::filesystem::path>) override {
        if (failure) std::rethrow_exception(failure);
        persisted.push_back(result);
        saveDecisions.push_back(shouldSave);
        existingIDs.push_back(existingMeetingID);
        co_return CompletedMeetingPersistenceResult{existingMeetingID.value_or(0), std::nullopt};
    }
};

// A coordinator over a real library and a real durability store in private folders; the main
// and background executors are pumped by hand.
class CoordinatorFixture : public ::testing::Test {
protected:
    CoordinatorFixture() {
        std::filesystem::create_directory(support());
        std::filesystem::create_directory(trusted());
        ::chmod(support().c_str(), 0700);
        ::chmod(trusted().c_str(), 0700);
        store_.prepareForUse();
    }

    std::filesystem::path support() const { return directory_ / "support"; }
    std::filesystem::path trusted() const { return directory_ / "artifacts"; }

    std::shared_ptr<MeetingRecordingCoordinator> makeCoordinator(
        std::optional<MeetingRecordingCoordinator::SystemAudioRecovery> recovery = std::nullopt) {
        return MeetingRecordingCoordinator::make({
            .main = main_,
            .background = background_,
            .clock = clock_,
            .environment = environment_,
            .persistence = persistence_,
            .makeSession = [this](const MeetingRecordingSessionRequest& request) {
                requests_.push_back(request);
                auto session = nextSessions_.empty() ? std::make_shared<ScriptedRecordingSession>() : nextSessions_.front();
                if (!nextSessions_.empty()) nextSessions_.erase(nextSessions_.begin());
                if (session->sources.empty()) session->sources = writeSources(request.meetingID);
                sessions_.push_back(session);
                return session;
            },
            .makeDurabilityStore = [this] { return MeetingStopMediaDurabilityStore(support(), trusted()); },
            .recordingSupportDirectory = support(),
            .systemAudioRecovery = std::move(recovery),
            .drainMediaDeletionOutboxAssumingRecoveryLeaseHeld =
                [this] {
                    const MeetingMediaDeletionOutboxDrain drain(
                        {store_, [this] { return MeetingStopMediaDurabilityStore(support(), trusted()); }, {}});
                    drain.drainAssumingRecoveryLeaseHeld();
                },
            .hotkeySource = hotkeySource_,
        });
    }

    // Two small WAV files in the trusted root, as capture leaves them.
    std::map<MeetingStopMediaRole, std::filesystem::path> writeSources(std::int64_t meetingID) const {
        std::map<MeetingStopMediaRole, std::filesystem::path> sources;
        for (const auto& [role, name] : {std::pair{MeetingStopMediaRole::rawMic, "mic"}, std::pair{MeetingStopMediaRole::systemAudio, "system"}}) {
            const auto file = trusted() / (std::string(name) + "-" + std::to_string(meetingID) + ".wav");
            std::string body = "RIFF";
            const std::string data(3200, 'a');
            auto put32 = [](std::string& out, std::uint32_t value) {
                for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
            };
            std::string chunks = "fmt ";
            put32(chunks, 16);
            chunks += std::string("\x01\x00\x01\x00", 4);
            put32(chunks, 16000);
            put32(chunks, 32000);
            chunks += std::string("\x02\x00\x10\x00", 4);
            chunks += "data";
            put32(chunks, static_cast<std::uint32_t>(data.size()));
            chunks += data;
            put32(body, static_cast<std::uint32_t>(chunks.size() + 4));
            body += "WAVE" + chunks;
            writeTextFile(file, body);
            ::chmod(file.c_str(), 0600);
            sources[role] = file;
        }
        return sources;
    }

    void drain() {
        while (main_.runUntilIdle() + background_.runUntilIdle() > 0) {
        }
    }

    std::optional<MeetingStatus> statusOf(std::int64_t id) {
        const auto meeting = store_.meeting(id);
        return meeting ? std::optional(meeting->status) : std::nullopt;
    }

    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& event : environment_.events) {
            names.push_back(std::holds_alternative<LocalAPILifecycleEvent::RecordingStarted>(event.value) ? "started" : "stopped");
        }
        return names;
    }

    TemporaryDirectory directory_;
    DictationStore store_{directory_ / "library.db"};
    ManualExecutor main_;
    ManualExecutor background_;
    // The meeting hotkey's key events (set before makeCoordinator; none: no hotkey) and the clock
    // of its timers and of automatic stop, which starts at 1 January 2026.
    std::shared_ptr<HotkeyEventSource> hotkeySource_;
    ManualClock clock_{Clock::WallTime{std::chrono::seconds(1'767'225'600)}};
    RecordingEnvironment environment_{store_};
    std::shared_ptr<RecordingPersistence> persistence_ = std::make_shared<RecordingPersistence>();
    std::vector<std::shared_ptr<ScriptedRecordingSession>> nextSessions_;
    std::vector<std::shared_ptr<ScriptedRecordingSession>> sessions_;
    std::vector<MeetingRecordingSessionRequest> requests_;
};

// The title the coordinator tests start their meetings with.
inline const MeetingInitialTitle kTitle{"Planning", MeetingInitialTitleSource::userProvided};

}  // namespace tandrel::testing
