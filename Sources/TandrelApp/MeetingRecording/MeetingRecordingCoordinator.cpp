#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"

#include <mutex>

#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinatorSupport.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

std::shared_ptr<MeetingRecordingCoordinator> MeetingRecordingCoordinator::make(Dependencies dependencies) {
    auto coordinator = std::shared_ptr<MeetingRecordingCoordinator>(new MeetingRecordingCoordinator(std::move(dependencies)));
    coordinator->installMeetingRecordingHotkeyCallbacks();
    return coordinator;
}

MeetingRecordingCoordinator::MeetingRecordingCoordinator(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), app_(dependencies_.environment) {
    if (dependencies_.hotkeySource) {
        hotkeyMonitor_ = std::make_unique<HotkeyMonitor>(*dependencies_.hotkeySource, dependencies_.clock, dependencies_.main);
    }
}

std::optional<Date> MeetingRecordingCoordinator::activeSessionStartTime() const {
    return activeMeetingSession_ ? activeMeetingSession_->startTime() : std::nullopt;
}

void MeetingRecordingCoordinator::toggleMeetingRecording() {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    if (isRecording() || isStoppingMeetingRecording_) {
        stopMeetingRecording("toggle");
        return;
    }
    if (isStartingMeetingRecording_) {
        return;
    }
    startQuickNoteMeeting();
    // Nothing began: the next press starts again instead of being taken as a stop.
    if (hotkeyMonitor_ && !isRecording() && !isStoppingMeetingRecording_ && !isStartingMeetingRecording_) {
        hotkeyMonitor_->cancelExternalToggle();
    }
}

void MeetingRecordingCoordinator::startQuickNoteMeeting() {
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting) || isStartingMeetingRecording_) {
        return;
    }
    if (isRecording() || isStoppingMeetingRecording_ ||
        startMeetingRecording({"Meeting", MeetingInitialTitleSource::fallback}, std::nullopt, true, std::nullopt)) {
        app_.showMeetingsWindow();
    }
}

void MeetingRecordingCoordinator::pauseMeetingRecording() {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    if (!isRecording() || activeMeetingSession_->isPaused() || isStoppingMeetingRecording_) {
        return;
    }
    activeMeetingSession_->pause();
    app_.syncAppState();
}

void MeetingRecordingCoordinator::resumeMeetingRecording() {
    TANDREL_CHECK_SEQUENCE(mainThread_);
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

std::optional<std::string> MeetingRecordingCoordinator::microphoneWarning(MeetingMicHealthState state) {
    switch (state) {
        case MeetingMicHealthState::healthy:
        case MeetingMicHealthState::waitingForAudio: return std::nullopt;
        case MeetingMicHealthState::micCallbacksMissing:
            return "Microphone audio is not reaching Velloro. This meeting transcript may miss your side.";
        case MeetingMicHealthState::micAllZeroWhileSystemActive:
            return "Microphone audio is silent. This meeting transcript may miss your side.";
    }
    return std::nullopt;
}

void MeetingRecordingCoordinator::updateActiveMeetingAudioWarning(std::int64_t meetingID, MeetingMicHealthState state) {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    std::optional<ActiveMeetingAudioWarning> wanted;
    if (const auto message = microphoneWarning(state)) {
        wanted = ActiveMeetingAudioWarning{meetingID, *message};
    }
    if (wanted == activeMeetingAudioWarning_) {
        return;
    }
    activeMeetingAudioWarning_ = std::move(wanted);
    app_.syncAppState();
}

void MeetingRecordingCoordinator::clearAudioWarning(std::int64_t meetingID) {
    if (activeMeetingAudioWarning_ && activeMeetingAudioWarning_->meetingID == meetingID) {
        activeMeetingAudioWarning_.reset();
    }
}

void MeetingRecordingCoordinator::installMicrophoneWarnings(MeetingRecordingSession& session, std::int64_t meetingID) {
    // The capture thread only compares texts; the main thread hears of a change.
    struct LastWarning {
        std::mutex lock;
        std::optional<std::string> text;
    };
    session.setOnMicHealthChanged([weak = weak_from_this(), &main = dependencies_.main, meetingID,
                                   last = std::make_shared<LastWarning>()](const MeetingMicHealthSnapshot& health) {
        {
            std::lock_guard guard(last->lock);
            auto text = microphoneWarning(health.state);
            if (text == last->text) {
                return;
            }
            last->text = std::move(text);
        }
        main.post([weak, meetingID, state = health.state] {
            const auto coordinator = weak.lock();
            if (coordinator && (coordinator->activeMeetingID_ == meetingID || coordinator->meetingStartMeetingID_ == meetingID)) {
                coordinator->updateActiveMeetingAudioWarning(meetingID, state);
            }
        });
    });
}

void MeetingRecordingCoordinator::refreshIdleIndicator() {
    if (!isRecording() && !isStartingMeetingRecording_ && !isStoppingMeetingRecording_ &&
        backgroundMeetingProcessingCount_ == 0) {
        app_.setMeetingProcessingIndicator(false);
    }
}

}  // namespace tandrel
