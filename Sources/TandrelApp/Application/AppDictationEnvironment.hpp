#pragma once

#include <QTimer>

#include <memory>

#include "TandrelApp/Dictation/DictationCoordinatorEnvironment.hpp"

namespace tandrel {

class AppController;
class SystemSoundPlayer;

// The application as the dictation coordinator sees it. The tray's tooltip carries the dictation
// state with the microphone's level and a desktop notification every warning, since no recorder
// panel exists in this build. Main thread only.
class AppDictationEnvironment final : public DictationCoordinatorEnvironment {
public:
    explicit AppDictationEnvironment(AppController& controller);
    ~AppDictationEnvironment() override;

    Executor& mainExecutor() override;
    const AppConfig& config() const override;
    const BackendOption& selectedBackend() const override;
    bool isTerminationAdmissionSealed() const override;
    bool requireDatabaseAvailable(DatabaseActionBoundary boundary) override;
    bool isDatabaseAvailable() const override;
    void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason) override;
    bool hasStarted() const override;
    bool isMicrophoneAuthorized() const override { return true; }
    bool isComputerUseCommandActive() const override { return false; }
    bool isMeetingRecordingOrStopping() const override;
    bool blockDictationForMeetingActivityIfNeeded() override;
    bool isMeetingActivityIdle() const override;
    void suppressMeetingPrompts() override;
    void resumeMeetingPrompts() override;
    void reevaluateMeetingDetection() override;
    void showDictationState(DictationState state) override;
    void showWarning(const std::string& message, const std::string& icon, double seconds) override;
    void showFailure(const std::string& summary, const std::string& detail) override;
    std::optional<std::string> missingSpeechModelMessage() const override;
    void showDictationLevel(std::function<float()> level) override;
    void publishDictationState(DictationState state) override;
    void playSound(std::string_view name) override;
    std::shared_ptr<TranscriptionCoordinator> transcriptionCoordinator() override;
    bool isPostProcessorReady() const override;
    std::vector<nlohmann::json> serializedCustomWords() const override;
    DictationStore& dictationStore() override;
    void refreshAfterDictationStored() override;
    void paste(const std::string& text) override;
    void checkLanternClockActivation(const std::string& text) override;
    std::filesystem::path retainedAudioDirectory() const override;
    void typeText(const std::string& text) override;
    DictationVoiceNoteRecovery& voiceNoteRecovery() override;

    // Said once per run: the desktop gives no global key events (no X server or no XInput).
    void noticeHotkeysUnavailable();

private:
    void notify(const std::string& summary, const std::string& body);
    void updateTooltip();

    AppController& controller_;
    bool hotkeysUnavailableNoticeShown_ = false;
    std::unique_ptr<SystemSoundPlayer> sounds_;
    // The state the tray shows, and the level it redraws while preparing or recording.
    DictationState shownState_ = DictationState::idle;
    std::function<float()> level_;
    QTimer levelRefresh_;
    // Said once a dictation: the focused window does not take the streamed words.
    bool typingRefusedNoticeShown_ = false;
};

}  // namespace tandrel
