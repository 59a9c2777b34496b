#include "TandrelApp/MeetingRecording/MeetingSessionRecording.hpp"

#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/MeetingSpeakerSampleClips.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingSessionResult.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityError.hpp"

namespace tandrel {

namespace {

bool isCapturing(MeetingStartOwnershipState state) {
    return state == MeetingStartOwnershipState::published || state == MeetingStartOwnershipState::publishedStopRequested;
}

}  // namespace

MeetingSessionRecording::MeetingSessionRecording(std::shared_ptr<MeetingSession> session,
                                                 std::optional<CalendarOccurrenceKey> calendarEventID)
    : session_(std::move(session)), calendarEventID_(std::move(calendarEventID)) {}

Task<void> MeetingSessionRecording::start() { return session_->start(); }
MeetingStartOwnership& MeetingSessionRecording::startOwnership() { return session_->startOwnership(); }
bool MeetingSessionRecording::isRecording() const { return isCapturing(session_->startOwnership().state()); }
bool MeetingSessionRecording::isPaused() const { return session_->isPausedForDisplay(); }
void MeetingSessionRecording::pause() { session_->pause(); }
void MeetingSessionRecording::resume() { session_->resume(); }
void MeetingSessionRecording::discardCaptureResources() { session_->discardCaptureResources(); }
std::optional<Date> MeetingSessionRecording::lastSystemSpeech() const { return session_->lastSystemSpeech(); }

std::optional<Date> MeetingSessionRecording::lastMicSpeech() const { return session_->lastMicSpeech(); }

std::optional<Date> MeetingSessionRecording::startTime() const { return session_->startTime(); }
UUID MeetingSessionRecording::stopJobID() const { return stopJobID_; }
UUID MeetingSessionRecording::stopSessionID() const { return stopSessionID_; }

// The session freezes chunk rotation on its rotation queue, so the armed files are the final ones.
MeetingStopArmingContext MeetingSessionRecording::prepareForDurableStopArming(MeetingRecordingSavePolicy savePolicy) {
    return session_->prepareForDurableStopArming(savePolicy);
}

void MeetingSessionRecording::cancelDurableStopArming() { session_->cancelDurableStopArming(); }

std::optional<MeetingStopArmingContext> MeetingSessionRecording::captureRecordContext(MeetingRecordingSavePolicy savePolicy) const {
    return session_->captureRecordContext(savePolicy);
}

void MeetingSessionRecording::installDurableStop(MeetingStopMediaArming arming, Promoter promoter, PlanPreparer preparer) {
    session_->stopMediaPlanPreparer = std::move(preparer);
    session_->stopMediaArming = std::move(arming);
    std::lock_guard guard(promoterLock_);
    promoter_ = std::move(promoter);
}

std::optional<MeetingStopMediaArming> MeetingSessionRecording::stopMediaArming() const { return session_->stopMediaArming; }
std::optional<MeetingStopMediaPlan> MeetingSessionRecording::preparedStopMediaPlan() const { return session_->preparedStopMediaPlan(); }

void MeetingSessionRecording::setOnProgress(std::function<void(MeetingProcessingStage)> onProgress) {
    session_->onProgress = std::move(onProgress);
}

void MeetingSessionRecording::setOnMicHealthChanged(std::function<void(const MeetingMicHealthSnapshot&)> onChange) {
    session_->onMicHealthChanged = std::move(onChange);
}

void MeetingSessionRecording::setProcessingConfigProvider(ProcessingConfigProvider provider) {
    session_->processingConfigProvider = std::move(provider);
}

void MeetingSessionRecording::setOnChunkTranscribed(std::function<void(const LiveTranscriptChunk&)> onChunk) {
    session_->onChunkTranscribed = std::move(onChunk);
}

Task<StopCheckpoint::HaltArtifacts> MeetingSessionRecording::runHalt() { return session_->runHalt(); }

Task<StopCheckpoint::MediaArtifacts> MeetingSessionRecording::runPromoteMedia(StopCheckpoint::HaltArtifacts halt) {
    Promoter promoter;
    {
        std::lock_guard guard(promoterLock_);
        promoter = promoter_;
    }
    const auto arming = session_->stopMediaArming;
    if (!promoter || !arming || !session_->preparedStopMediaPlan()) {
        throw MeetingStopMediaDurabilityError::invalidManifest();
    }
    auto promotion = std::make_shared<const MeetingStopMediaPromotion>(co_await promoter(std::move(halt), *arming));
    co_return StopCheckpoint::MediaArtifacts{promotion->halt, promotion};
}

Task<StopCheckpoint::TranscribeArtifacts> MeetingSessionRecording::runTranscribeRemaining(StopCheckpoint::MediaArtifacts media) {
    return session_->runTranscribeRemaining(std::move(media));
}

Task<StopCheckpoint::ReconcileArtifacts> MeetingSessionRecording::runReconcile(StopCheckpoint::HaltArtifacts halt,
                                                                               StopCheckpoint::TranscribeArtifacts transcribe) {
    return session_->runReconcile(std::move(halt), std::move(transcribe));
}

Task<StopCheckpoint::TitleArtifacts> MeetingSessionRecording::runTitle(StopCheckpoint::ReconcileArtifacts reconcile) {
    return session_->runTitle(std::move(reconcile));
}

Task<StopCheckpoint::NotesArtifacts> MeetingSessionRecording::runNotes(StopCheckpoint::ReconcileArtifacts reconcile,
                                                                       StopCheckpoint::TitleArtifacts title) {
    return session_->runNotes(std::move(reconcile), std::move(title.generatedTitle));
}

Task<MeetingSessionResult> MeetingSessionRecording::runPersist(StopCheckpoint checkpoint) {
    MeetingSessionResultFacts facts{session_->title(), calendarEventID_, nullptr};
    // The clips come from the promoted system recording, the one the stop job keeps.
    std::vector<AutoSpeakerSampleClip> clips;
    if (checkpoint.reconcile && checkpoint.media) {
        clips = captureAutoSpeakerSampleClips(*checkpoint.reconcile, checkpoint.media->halt.systemAudioURL);
    }
    MeetingSessionResult result = assembleMeetingSessionResult(checkpoint, facts, std::move(clips));
    // The notes phase drained the active-speaker observer; its events go with the meeting.
    result.activeSpeakerEvents = session_->drainedActiveSpeakerEvents();
    co_return result;
}

}  // namespace tandrel
