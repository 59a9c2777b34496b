#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "TandrelApp/MeetingRecording/MeetingRecordingSession.hpp"

namespace tandrel {

class MeetingSession;

// The recording coordinator's view of a real meeting session: the stop phases pass through,
// the media phase runs the installed promoter and persist assembles the result.
class MeetingSessionRecording final : public MeetingRecordingSession {
public:
    MeetingSessionRecording(std::shared_ptr<MeetingSession> session, std::optional<CalendarOccurrenceKey> calendarEventID);

    Task<void> start() override;
    MeetingStartOwnership& startOwnership() override;
    bool isRecording() const override;
    bool isPaused() const override;
    void pause() override;
    void resume() override;
    void discardCaptureResources() override;
    std::optional<Date> startTime() const override;
    UUID stopJobID() const override;
    UUID stopSessionID() const override;
    MeetingStopArmingContext prepareForDurableStopArming(MeetingRecordingSavePolicy savePolicy) override;
    void cancelDurableStopArming() override;
    std::optional<MeetingStopArmingContext> captureRecordContext(MeetingRecordingSavePolicy savePolicy) const override;
    void installDurableStop(MeetingStopMediaArming arming, Promoter promoter, PlanPreparer preparer) override;
    std::optional<MeetingStopMediaArming> stopMediaArming() const override;
    std::optional<MeetingStopMediaPlan> preparedStopMediaPlan() const override;
    void setOnProgress(std::function<void(MeetingProcessingStage)> onProgress) override;
    void setOnMicHealthChanged(std::function<void(const MeetingMicHealthSnapshot&)> onChange) override;
    void setProcessingConfigProvider(ProcessingConfigProvider provider) override;
    void setOnChunkTranscribed(std::function<void(const LiveTranscriptChunk&)> onChunk) override;
    std::optional<Date> lastSystemSpeech() const override;
    std::optional<Date> lastMicSpeech() const override;

    Task<StopCheckpoint::HaltArtifacts> runHalt() override;
    Task<StopCheckpoint::MediaArtifacts> runPromoteMedia(StopCheckpoint::HaltArtifacts halt) override;
    Task<StopCheckpoint::TranscribeArtifacts> runTranscribeRemaining(StopCheckpoint::MediaArtifacts media) override;
    Task<StopCheckpoint::ReconcileArtifacts> runReconcile(StopCheckpoint::HaltArtifacts halt,
                                                          StopCheckpoint::TranscribeArtifacts transcribe) override;
    Task<StopCheckpoint::TitleArtifacts> runTitle(StopCheckpoint::ReconcileArtifacts reconcile) override;
    Task<StopCheckpoint::NotesArtifacts> runNotes(StopCheckpoint::ReconcileArtifacts reconcile,
                                                  StopCheckpoint::TitleArtifacts title) override;
    Task<MeetingSessionResult> runPersist(StopCheckpoint checkpoint) override;

private:
    const std::shared_ptr<MeetingSession> session_;
    const std::optional<CalendarOccurrenceKey> calendarEventID_;
    const UUID stopJobID_ = UUID::random();
    const UUID stopSessionID_ = UUID::random();
    mutable std::mutex promoterLock_;
    Promoter promoter_;
};

}  // namespace tandrel
