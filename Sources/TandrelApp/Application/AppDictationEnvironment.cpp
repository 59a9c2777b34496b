#include "TandrelApp/Application/AppDictationEnvironment.hpp"

#include <algorithm>

#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/AppVoiceNoteRecovery.hpp"
#include "TandrelApp/Application/MeetingDetectionPrompts.hpp"
#include "TandrelApp/Application/StatusBarController.hpp"
#include "TandrelApp/AudioCapture/PasteController.hpp"
#include "TandrelApp/AudioCapture/SystemPasteboard.hpp"
#include "TandrelApp/AudioCapture/SystemSoundPlayer.hpp"
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"
#include "TandrelApp/Calendar/MeetingNoticePanel.hpp"
#include "TandrelApp/Transcription/MissingSpeechModel.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr int levelRefreshMilliseconds = 250;
constexpr int levelMeterSteps = 8;

// The level as a meter of eight steps over the 60 dB below full scale.
std::string levelMeter(float decibels)
{
    const int lit = std::clamp(static_cast<int>((decibels + 60.0f) / 60.0f * levelMeterSteps + 0.5f), 0, levelMeterSteps);
    std::string meter;
    for (int step = 0; step < levelMeterSteps; ++step) {
        meter += step < lit ? "▮" : "▯";
    }
    return meter;
}

}  // namespace

AppDictationEnvironment::AppDictationEnvironment(AppController& controller) : controller_(controller)
{
    levelRefresh_.setInterval(levelRefreshMilliseconds);
    QObject::connect(&levelRefresh_, &QTimer::timeout, [this] { updateTooltip(); });
}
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
    shownState_ = state;
    const bool capturing = state == DictationState::preparing || state == DictationState::recording;
    if (capturing && level_) {
        levelRefresh_.start();
    } else {
        levelRefresh_.stop();
    }
    if (state == DictationState::idle) {
        typingRefusedNoticeShown_ = false;
    }
    if (StatusBarController* statusBar = controller_.statusBarController()) {
        statusBar->setDictationListening(capturing);
    }
    updateTooltip();
}

void AppDictationEnvironment::showDictationLevel(std::function<float()> level)
{
    level_ = std::move(level);
    showDictationState(shownState_);
}

void AppDictationEnvironment::updateTooltip()
{
    StatusBarController* statusBar = controller_.statusBarController();
    if (statusBar == nullptr) {
        return;
    }
    std::string text;
    switch (shownState_) {
        case DictationState::idle: statusBar->refresh(); return;
        case DictationState::preparing: text = "Preparing dictation…"; break;
        case DictationState::recording: text = "Dictating — release the hotkey to paste"; break;
        case DictationState::transcribing: text = "Transcribing dictation…"; break;
    }
    if (levelRefresh_.isActive()) {
        text += "  " + levelMeter(level_());
    }
    statusBar->trayIcon().setToolTip(QString::fromStdString(controller_.identity_.displayName + " — " + text));
}

void AppDictationEnvironment::showWarning(const std::string& message, const std::string&, double)
{
    // No recorder panel exists yet, so the warning must not depend on one being idle.
    notify(message, "");
}

void AppDictationEnvironment::showFailure(const std::string& summary, const std::string& detail)
{
    notify(summary, detail);
}

std::optional<std::string> AppDictationEnvironment::missingSpeechModelMessage() const
{
    const BackendOption& chosen = selectedBackend();
    if (chosen.isDownloaded()) {
        return std::nullopt;
    }
    return tandrel::missingSpeechModelMessage(chosen, SpeechModelUse::dictation);
}

void AppDictationEnvironment::notify(const std::string& summary, const std::string& body)
{
    controller_.desktopNotifier().notify(summary, body);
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

void AppDictationEnvironment::paste(const std::string& text)
{
    PasteController::paste(text, SystemPasteboard::general(), PasteController::simulatePaste, PasteController::scheduleOnMain,
                           [this](std::string_view message) {
                               PasteController::logNotice(message);
                               notify(std::string(message), "");
                           });
}

void AppDictationEnvironment::typeText(const std::string& text)
{
    if (PasteController::typeText(text) || typingRefusedNoticeShown_) {
        return;
    }
    typingRefusedNoticeShown_ = true;
    Log::app().publicNotice("streaming_text_not_typed");
    notify("Dictated words could not be typed into the focused window",
           "It takes no keys from " + controller_.identity_.displayName +
               " (a native Wayland window, for example). The dictation is still saved when you stop.");
}

DictationVoiceNoteRecovery& AppDictationEnvironment::voiceNoteRecovery() { return controller_.voiceNoteRecovery().recovery(); }

void AppDictationEnvironment::checkLanternClockActivation(const std::string& text)
{
    controller_.calendar().checkLanternClockActivation(text);
}

std::filesystem::path AppDictationEnvironment::retainedAudioDirectory() const
{
    return controller_.dictationStore().resolvedDatabaseURL().parent_path() / "Retained Dictation Audio";
}

}  // namespace tandrel
