// The controller's actions on saved meetings: made on first use over the controller's library
// guard, configuration, snapshots and consent question.
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/MeetingRecording/SavedMeetingActions.hpp"

namespace tandrel {

SavedMeetingActions& AppController::savedMeetingActions()
{
    if (!savedMeetingActions_) {
        SavedMeetingActionsHost host;
        host.config = [this] { return config_; };
        host.requireDatabaseAvailable = [this](DatabaseActionBoundary boundary) { return requireDatabaseAvailable(boundary); };
        host.transitionDatabaseUnavailable = [this](DatabaseUnavailableReasonCode reason) { transitionDatabaseUnavailable(reason); };
        host.syncAppState = [this] { syncAppState(); };
        host.waitForFreshSnapshot = [this] { return waitForFreshAppDatabaseSnapshot(false); };
        host.activeMeetingID = [this] { return meetingRecording_ ? meetingRecording_->activeMeetingID() : std::nullopt; };
        host.consentPrompt = [this](EgressConsentDisclosure disclosure) { return confirmMeetingSharing(std::move(disclosure)); };
        host.persistConsent = [this](EgressConsentRecord grant) -> std::optional<AppConfig> {
            if (!updateConfig([&grant](AppConfig& config) { config.meetingTranscriptEgressConsent = grant; })) {
                return std::nullopt;
            }
            return config_;
        };
        savedMeetingActions_ = SavedMeetingActions::make(mainExecutor_, dictationStore_, appState_, meetingEditorPersistence_,
                                                         std::move(host));
    }
    return *savedMeetingActions_;
}

}  // namespace tandrel
