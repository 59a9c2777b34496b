#include "TandrelApp/Application/AppDictationEnvironment.hpp"

#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/MeetingDetectionPrompts.hpp"
#include "TandrelApp/Application/StatusBarController.hpp"
#include "TandrelApp/AudioCapture/PasteController.hpp"
#include "TandrelApp/AudioCapture/SystemPasteboard.hpp"
#include "TandrelApp/AudioCapture/SystemSoundPlayer.hpp"
#include "TandrelApp/Calendar/CalendarFolderLocations.hpp"
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"
#include "TandrelApp/Calendar/MeetingNoticePanel.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

AppDictationEnvironment::AppDictationEnvironment(AppController& controller) : controller_(controller) {}
AppDictationEnvironment::~AppDictationEnvironment() = default;

Executor& AppDictationEnvironment::mainExecutor() { return controller_.mainExecutor_; }
const AppConfig& AppDictationEnvironment::config() const { return controller_.config(); }
const BackendOption& AppDictationEnvironment::selectedBackend() const { return controller_.selectedBackend(); }
bool AppDictationEnvironment::isTerminationAdmissionSealed() const
{
    return controller_.appState_.isTerminationAdmissionSealed();
}
bool AppDictationEnvironment::requireDatabaseAvailable(DatabaseActionBoundary boundary)
{
    return controller_.requireDatabaseAvailable(boundary);
}
bool AppDictationEnvironment::isDatabaseAvailable() const { return controller_.appState_.databaseAvailability().isAvailable(); }
void AppDictationEnvironment::transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason)
{
    controller_.transitionDatabaseUnavailable(reason);
}
bool AppDictationEnvironment::hasStarted() const { return controller_.hasStarted(); }

bool AppDictationEnvironment::isMeetingRecordingOrStopping() const
{
    const MeetingRecordingEntry* meetings = controller_.meetingRecordingEntry();
    return meetings != nullptr && (meetings->isRecording() || meetings->isStoppingMeetingRecording());
}

bool AppDictationEnvironment::blockDictationForMeetingActivityIfNeeded()
{
    const MeetingRecordingEntry* meetings = controller_.meetingRecordingEntry();
    return meetings != nullptr && meetings->isStartingMeetingRecording();
}

bool AppDictationEnvironment::isMeetingActivityIdle() const
{
    const MeetingRecordingEntry* meetings = controller_.meetingRecordingEntry();
    return meetings == nullptr || (!meetings->activeMeetingID() && !meetings->isStartingMeetingRecording() &&
                                   !meetings->isRecording() && !meetings->isStoppingMeetingRecording());
}

void AppDictationEnvironment::suppressMeetingPrompts()
{
    if (MeetingDetectionPrompts* detection = controller_.meetingDetection()) {
        detection->monitor().suppressWhileActive();
    }
}

void AppDictationEnvironment::resumeMeetingPrompts()
{
    if (MeetingDetectionPrompts* detection = controller_.meetingDetection()) {
        detection->monitor().resumeAfterCooldown();
    }
}

void AppDictationEnvironment::reevaluateMeetingDetection()
{
    if (MeetingDetectionPrompts* detection = controller_.meetingDetection(); detection && detection->monitor().isStarted()) {
        detection->monitor().requestEvaluation(MeetingDetectionTrigger::manualRefresh);
    }
}

void AppDictationEnvironment::showDictationState(DictationState state)
{
    StatusBarController* statusBar = controller_.statusBarController();
    if (statusBar == nullptr) {
        return;
    }
    const char* text = "";
    switch (state) {
        case DictationState::idle: statusBar->refresh(); return;
        case DictationState::preparing: text = "Preparing dictation…"; break;
        case DictationState::recording: text = "Dictating — release the hotkey to paste"; break;
        case DictationState::transcribing: text = "Transcribing dictation…"; break;
    }
    statusBar->trayIcon().setToolTip(QString::fromStdString(controller_.identity_.displayName + " — " + text));
}

void AppDictationEnvironment::showWarning(const std::string& message, const std::string&, double)
{
    // No recorder panel exists yet, so the warning must not depend on one being idle.
    notify(message, "");
}

void AppDictationEnvironment::notify(const std::string& summary, const std::string& body)
{
    static SessionBusDesktopNotifier sessionBus;
    DesktopNotifier* notifier = controller_.desktopNotifier_ != nullptr ? controller_.desktopNotifier_ : &sessionBus;
    notifier->notify(summary, body);
}

void AppDictationEnvironment::noticeHotkeysUnavailable()
{
    if (hotkeysUnavailableNoticeShown_) {
        return;
    }
    hotkeysUnavailableNoticeShown_ = true;
    Log::hotkeys().publicError("dictation_hotkey_unavailable");
    notify("Global hotkeys are unavailable",
           "This desktop gives Velloro no key events (it needs an X server with XInput 2), so the dictation hotkey "
           "does nothing. Record Voice Notes from the tray menu instead.");
}

void AppDictationEnvironment::publishDictationState(DictationState state) { controller_.appState_.setDictationState(state); }

void AppDictationEnvironment::playSound(std::string_view name)
{
    if (!sounds_) {
        sounds_ = std::make_unique<SystemSoundPlayer>("/usr/share/sounds/freedesktop/stereo", "velloro-dictation");
    }
    sounds_->play(std::string(name));
}

std::shared_ptr<TranscriptionCoordinator> AppDictationEnvironment::transcriptionCoordinator()
{
    return controller_.transcriptionCoordinator();
}
bool AppDictationEnvironment::isPostProcessorReady() const { return controller_.isPostProcessorReady(); }

std::vector<nlohmann::json> AppDictationEnvironment::serializedCustomWords() const
{
    const Json words = controller_.serializedCustomWords();
    return words.is_array() ? std::vector<nlohmann::json>(words.begin(), words.end()) : std::vector<nlohmann::json>();
}

DictationStore& AppDictationEnvironment::dictationStore() { return controller_.dictationStore(); }

void AppDictationEnvironment::refreshAfterDictationStored()
{
    if (StatusBarController* statusBar = controller_.statusBarController()) {
        statusBar->rebuildMenu();
        statusBar->updateMenuBarTitle();
    }
    controller_.syncAppState();
}

void AppDictationEnvironment::paste(const std::string& text) { PasteController::paste(text, SystemPasteboard::general()); }

void AppDictationEnvironment::checkLanternClockActivation(const std::string& text)
{
    controller_.calendar().checkLanternClockActivation(text);
}

std::filesystem::path AppDictationEnvironment::retainedAudioDirectory() const
{
    return controller_.dictationStore().resolvedDatabaseURL().parent_path() / "Retained Dictation Audio";
}

}  // namespace tandrel
