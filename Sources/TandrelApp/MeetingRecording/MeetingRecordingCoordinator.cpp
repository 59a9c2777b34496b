#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"

#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinatorSupport.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

std::shared_ptr<MeetingRecordingCoordinator> MeetingRecordingCoordinator::make(Dependencies dependencies) {
    return std::shared_ptr<MeetingRecordingCoordinator>(new MeetingRecordingCoordinator(std::move(dependencies)));
}

MeetingRecordingCoordinator::MeetingRecordingCoordinator(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), app_(dependencies_.environment) {}

std::optional<Date> MeetingRecordingCoordinator::activeSessionStartTime() const {
    return activeMeetingSession_ ? activeMeetingSession_->startTime() : std::nullopt;
}

void MeetingRecordingCoordinator::toggleMeetingRecording() {
    if (isRecording() || isStoppingMeetingRecording_) {
        stopMeetingRecording("toggle");
        return;
    }
    if (isStartingMeetingRecording_) {
        return;
    }
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting)) {
        return;
    }
    if (startMeetingRecording({"Meeting", MeetingInitialTitleSource::fallback}, std::nullopt, true, std::nullopt)) {
        app_.showMeetingsWindow();
    }
}

void MeetingRecordingCoordinator::pauseMeetingRecording() {
    if (!isRecording() || activeMeetingSession_->isPaused() || isStoppingMeetingRecording_) {
        return;
    }
    activeMeetingSession_->pause();
    app_.syncAppState();
}

void MeetingRecordingCoordinator::resumeMeetingRecording() {
    if (!isRecording() || !activeMeetingSession_->isPaused() || isStoppingMeetingRecording_) {
        return;
    }
    activeMeetingSession_->resume();
    app_.syncAppState();
}

void MeetingRecordingCoordinator::updateMeetingStartStatus(std::optional<std::string> status) {
    ++meetingStartStatusGeneration_;
    meetingStartStatus_ = std::move(status);
    meetingStartProgress_.reset();
    app_.syncAppState();
}

void MeetingRecordingCoordinator::updateMeetingStartModelProgress(std::uint64_t generation, std::string status,
                                                                  std::optional<double> progress) {
    if (generation != meetingStartStatusGeneration_) {
        return;
    }
    meetingStartStatus_ = std::move(status);
    meetingStartProgress_ = progress;
    app_.syncAppState();
}

StaticText MeetingRecordingCoordinator::backendLogToken(const std::string& backendID) {
    if (backendID == "parakeet") return "parakeet";
    if (backendID == "whisper") return "whisper";
    if (backendID == "qwen") return "qwen";
    if (backendID == "nemotron") return "nemotron";
    if (backendID == "canary") return "canary";
    if (backendID == "cohere") return "cohere";
    return "unknown";
}

void MeetingRecordingCoordinator::refreshIdleIndicator() {
    if (!isRecording() && !isStartingMeetingRecording_ && !isStoppingMeetingRecording_ &&
        backgroundMeetingProcessingCount_ == 0) {
        app_.setMeetingProcessingIndicator(false);
    }
}

}  // namespace tandrel
