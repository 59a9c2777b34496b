#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Concurrency/Executor.hpp"
#include "TandrelApp/AppShell/DatabaseActionBoundary.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/DictationState.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"

namespace tandrel {

class DictationStore;
class DictationVoiceNoteRecovery;
class TranscriptionCoordinator;

// The dictation coordinator's view of the application. Main thread only.
class DictationCoordinatorEnvironment {
public:
    virtual ~DictationCoordinatorEnvironment() = default;

    virtual Executor& mainExecutor() = 0;
    virtual const AppConfig& config() const = 0;
    virtual const BackendOption& selectedBackend() const = 0;
    // Quitting has sealed admission of new work.
    virtual bool isTerminationAdmissionSealed() const = 0;
    // Logs "database_action_blocked" with the boundary when it answers false.
    virtual bool requireDatabaseAvailable(DatabaseActionBoundary boundary) = 0;
    virtual bool isDatabaseAvailable() const = 0;
    virtual void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason) = 0;
    // The operational services have started.
    virtual bool hasStarted() const = 0;
    virtual bool isMicrophoneAuthorized() const = 0;
    virtual bool isComputerUseCommandActive() const = 0;

    // A meeting session records, or a meeting recording is stopping.
    virtual bool isMeetingRecordingOrStopping() const = 0;
    // True when a meeting recording is starting (and then shows its preparation).
    virtual bool blockDictationForMeetingActivityIfNeeded() = 0;
    // No meeting is active, starting, recording or stopping.
    virtual bool isMeetingActivityIdle() const = 0;
    virtual void suppressMeetingPrompts() = 0;
    virtual void resumeMeetingPrompts() = 0;
    virtual void reevaluateMeetingDetection() = 0;

    // The indicator: the tray's state, and a short warning the user must see.
    virtual void showDictationState(DictationState state) = 0;
    virtual void showWarning(const std::string& message, const std::string& icon, double seconds) = 0;
    // A failure the user must act on: a short summary and the detail saying what to do.
    virtual void showFailure(const std::string& summary, const std::string& detail) = 0;
    // When the chosen dictation engine's model is not installed: which engine and how to install
    // it; none while it is installed.
    virtual std::optional<std::string> missingSpeechModelMessage() const = 0;
    // The microphone level (dBFS, -160 for silence) the indicator shows while dictation records;
    // the indicator asks it as often as it redraws.
    virtual void showDictationLevel(std::function<float()> level) = 0;
    // Mirrors the phase into the observable application state (only real changes notify).
    virtual void publishDictationState(DictationState state) = 0;
    virtual void playSound(std::string_view name) = 0;

    // The standard stop.
    virtual std::shared_ptr<TranscriptionCoordinator> transcriptionCoordinator() = 0;
    virtual bool isPostProcessorReady() const = 0;
    virtual std::vector<nlohmann::json> serializedCustomWords() const = 0;
    virtual DictationStore& dictationStore() = 0;
    // The menu and the application state after a dictation was stored.
    virtual void refreshAfterDictationStored() = 0;
    virtual void paste(const std::string& text) = 0;
    virtual void checkLanternClockActivation(const std::string& text) = 0;
    // Where audio kept through a library outage is moved, out of the temporary area's sweep.
    virtual std::filesystem::path retainedAudioDirectory() const = 0;

    // Streaming dictation: the words typed into the focused window as they are recognised, and
    // the store that keeps a streaming Voice Note recoverable until its text is in the library.
    virtual void typeText(const std::string& text) = 0;
    virtual DictationVoiceNoteRecovery& voiceNoteRecovery() = 0;
};

}  // namespace tandrel
