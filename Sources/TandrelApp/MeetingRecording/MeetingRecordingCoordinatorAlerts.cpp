#include <filesystem>

#include "TandrelApp/AudioCapture/CoreAudioSystemRecorderError.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinatorSupport.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

bool isSystemAudioRecorderError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CoreAudioSystemRecorderError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

Task<bool> MeetingRecordingCoordinator::recordingSaveDecision(const MeetingSessionResult& result) {
    // A changed setting does not reach a stop that was armed before it.
    const MeetingRecordingSavePolicy policy =
        result.stopMediaPromotion ? result.stopMediaPromotion->arming.savePolicy : app_.config().meetingRecordingSavePolicy;
    switch (policy) {
        case MeetingRecordingSavePolicy::always: co_return true;
        case MeetingRecordingSavePolicy::never: co_return false;
        case MeetingRecordingSavePolicy::prompt: break;
    }
    if (!result.retainedRecordingURL || result.retainedRecordingError) {
        co_return false;
    }
    co_return co_await askToSaveRecording(result.title);
}

Task<bool> MeetingRecordingCoordinator::askToSaveRecording(const std::string& title) {
    MeetingRecordingAlert alert;
    alert.style = MeetingRecordingAlert::Style::informational;
    alert.messageText = "Save meeting recording?";
    alert.informativeText = "Keep a merged audio file for \"" + title + "\" so you can inspect it later in your file manager.";
    alert.buttons = {"Save Recording", "Don't Save"};
    auto present = [this, alert](MeetingRecordingSavePromptRegistry::Answer answer) -> MeetingRecordingSavePromptRegistry::ClosePresentation {
        const auto close = app_.beginAlert(alert, MeetingRecordingAlertAnchor::showingMainWindowIfNeeded,
                                           [answer](const MeetingRecordingAlertResponse& response) { answer(response.button == 0U); });
        if (!close) {
            Log::app().publicNotice("no_window_available_for_recording_save_prompt_saving");
            answer(true);
            return {};
        }
        return *close;
    };
    co_return co_await recordingSavePrompts_.request(std::move(present));
}

void MeetingRecordingCoordinator::presentMeetingStartFailureAlert(const std::exception_ptr& error) {
    const bool systemAudio = isSystemAudioRecorderError(error);
    MeetingRecordingAlert alert;
    alert.style = MeetingRecordingAlert::Style::warning;
    // Only a desktop with sound settings gets the button that opens them.
    const bool offersSoundSettings = systemAudio && app_.canOpenSoundSettings();
    if (systemAudio) {
        alert.messageText = "System audio capture failed";
        alert.informativeText = "Could not start system audio recording. " + app_.applicationDisplayName() +
                                " records the other applications' audio from the sound server's monitor of the default "
                                "output: check that PipeWire or PulseAudio is running and an output device is chosen in "
                                "the sound settings.\n\nError: " +
                                meetingErrorDescription(error);
        if (offersSoundSettings) {
            alert.buttons.emplace_back("Open Sound Settings");
        }
    } else {
        alert.messageText = "Meeting failed to start";
        alert.informativeText = meetingErrorDescription(error);
    }
    alert.buttons.emplace_back("OK");
    app_.presentAlert(alert, [weak = weak_from_this(), offersSoundSettings](const MeetingRecordingAlertResponse& response) {
        const auto self = weak.lock();
        if (self && offersSoundSettings && response.button == 0U) {
            self->app_.openSoundSettings();
        }
    });
}

void MeetingRecordingCoordinator::revealMeetingRecordingInFinder(const std::string& path) {
    const std::filesystem::path file(path);
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        app_.presentErrorAlert("Recording Not Found", "The saved meeting recording is no longer available on disk.");
        return;
    }
    app_.revealInFileManager(file);
}

}  // namespace tandrel
