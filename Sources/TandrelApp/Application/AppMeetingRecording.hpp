#pragma once

#include <functional>
#include <memory>

#include "TandrelApp/Application/MeetingRecordingEntry.hpp"
#include "TandrelApp/MeetingRecording/MeetingEditorPersistence.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"

namespace tandrel {

class AppController;
class Executor;
class CompletedMeetingPersistence;
class MeetingAudioImport;
class MeetingTerminationParticipant;
class TranscriptionCoordinator;

// The application's meeting recording: the coordinator over the real captures, transcription and
// library, reached by the controller's menu and navigation through the recording entry, and the
// meeting participant of a quit. Lives while the controller lives and leaves the controller's
// entry and quit participant empty when it goes.
class AppMeetingRecording final : public MeetingRecordingEntry {
public:
    AppMeetingRecording(AppController& controller, Executor& main, std::shared_ptr<CompletedMeetingPersistence> persistence);
    ~AppMeetingRecording() override;
    AppMeetingRecording(const AppMeetingRecording&) = delete;
    AppMeetingRecording& operator=(const AppMeetingRecording&) = delete;

    // Completed-meeting persistence over the controller's library, reporting to the local API; the
    // live title and notes come from the coordinator `coordinator` answers (none before it exists).
    static std::shared_ptr<CompletedMeetingPersistence> makePersistence(AppController& controller, Executor& main,
                                                                        std::function<MeetingRecordingCoordinator*()> coordinator);

    MeetingRecordingCoordinator& coordinator() { return *coordinator_; }
    // Cancels what holds the start slot while it prepares: a meeting start or an audio import.
    void cancelMeetingPreparation();

    std::optional<std::int64_t> activeMeetingID() const override;
    bool isRecording() const override;
    bool isStartingMeetingRecording() const override;
    bool isStoppingMeetingRecording() const override;
    std::optional<std::string> missingTranscriptionModelMessage() override;
    bool startMeetingRecording(const MeetingRecordingStartRequest& request) override;
    bool startDetectedMeetingRecording(const MeetingRecordingStartRequest& request,
                                       const MeetingAutoStopSource& autoStopSource) override;
    void handleMeetingActivityCandidate(const MeetingActivityObservation& observation) override;
    bool isMeetingAutoStopArmed() const override;
    void startMeetingRecordingHotkeyMonitorIfNeeded() override;
    void toggleMeetingRecording() override;
    void startQuickNoteMeeting() override;
    bool isMeetingRecordingPaused() const override;
    void pauseMeetingRecording() override;
    void resumeMeetingRecording() override;
    void discardMeetingWithConfirmation() override;
    void stopMeetingRecording(const std::string& reason) override;
    bool updateMeetingTitle(std::int64_t id, const std::string& title) override;
    std::optional<std::string> liveMeetingTitle(std::int64_t id) const override;
    std::optional<Date> activeSessionStartTime() const override;
    LocalAPITranscribeStartResult startAPITranscribeJob(const std::filesystem::path& audioFile) override;
    void importAudioFileFromURL(const std::filesystem::path& file) override;
    void cancelDeferredDatabaseWritesForOutage() override;
    void suspendForDatabaseOutage() override;
    void reconcileDeferredMeetingStartFailuresAfterDatabaseRecovery() override;
    void flushCachedLiveEditsAfterDatabaseRecovery() override;

private:
    AppController& controller_;
    // The editor's pending edits of meetings, which a live rename supersedes.
    MeetingEditorPersistenceRegistry editorRegistry_;
    std::unique_ptr<MeetingEditorPersistence> editorPersistence_;
    std::unique_ptr<MeetingRecordingCoordinatorEnvironment> environment_;
    std::shared_ptr<CompletedMeetingPersistence> persistence_;
    std::shared_ptr<MeetingRecordingCoordinator> coordinator_;
    // The audio import beside the coordinator, sharing its start slot; none without transcription.
    std::shared_ptr<TranscriptionCoordinator> importTranscription_;
    std::unique_ptr<MeetingAudioImport> audioImport_;
    std::unique_ptr<MeetingTerminationParticipant> termination_;
};

}  // namespace tandrel
