#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/Dictation/DictationCoordinator.hpp"
#include "TandrelApp/Dictation/DictationVoiceNoteRecovery.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelApp/TranscriptionCoordinator/Support/CoordinatorTestSupport.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel::testing {

class NoKeyboard final : public HotkeyEventSource {
public:
    bool start(Handler) override { return true; }
    void stop() override {}
};

// Each recording is a real 16 kHz WAV file in the test's folder, named take1.wav, take2.wav, ...
class FileRecorder final : public DictationAudioRecording {
public:
    explicit FileRecorder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void setPreferredInputDeviceID(std::optional<std::uint32_t>) override {}
    std::optional<std::uint32_t> preferredInputDeviceID() const override { return std::nullopt; }
    void setKeepsAudioGraphWarm(bool keepsWarm) override { warm_ = keepsWarm; }
    bool keepsAudioGraphWarm() const override { return warm_; }
    void beginExplicitWarmup(std::optional<std::uint32_t>) override {}
    void warmUp(std::optional<std::uint32_t>) override {}
    void activateWarmEngine(std::optional<std::uint32_t>) override {}
    void coolDown() override {}
    UUID start() override { return UUID::random(); }
    std::optional<std::filesystem::path> stop() override
    {
        const std::filesystem::path file = folder_ / ("take" + std::to_string(++takes) + ".wav");
        WavWriter::writeWAV(std::vector<float>(8000, 0.1f), file);
        return file;
    }
    void cancel() override {}
    float currentPower() const override { return power; }
    int takes = 0;
    float power = -20.0f;

private:
    std::filesystem::path folder_;
    bool warm_ = false;
};

// The application as a dictation test sees it: a real library, the real transcription
// coordinator over scripted engines, a real voice-note recovery store (support folder
// `recoverySupport`, recorders' files under `trustedTemporaryRoot`), and a record of everything
// that reached the user. It answers the recovery's questions about the coordinator once
// `coordinator` is set.
class DictationTestEnvironment final : public DictationCoordinatorEnvironment, public DictationVoiceNoteRecoveryEnvironment {
public:
    DictationTestEnvironment(ManualExecutor& main, DictationStore& store, std::shared_ptr<TranscriptionCoordinator> transcriber,
                             std::filesystem::path retained, const std::filesystem::path& recoverySupport,
                             const std::filesystem::path& trustedTemporaryRoot)
        : main_(main),
          store_(store),
          transcriber_(std::move(transcriber)),
          retained_(std::move(retained)),
          recoveryStore_(recoverySupport, trustedTemporaryRoot, ::geteuid()),
          recovery_(recoveryStore_, *this, DictationVoiceNoteRecovery::defaultKeptAudioDirectory(recoveryStore_))
    {
        configuration.soundEnabled = false;
    }

    Executor& mainExecutor() override { return main_; }
    const AppConfig& config() const override { return configuration; }
    const BackendOption& selectedBackend() const override { return backend; }
    bool isTerminationAdmissionSealed() const override { return false; }
    bool requireDatabaseAvailable(DatabaseActionBoundary) override { return libraryAvailable; }
    bool isDatabaseAvailable() const override { return libraryAvailable; }
    void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode) override { libraryAvailable = false; }
    bool hasStarted() const override { return true; }
    bool isMicrophoneAuthorized() const override { return true; }
    bool isComputerUseCommandActive() const override { return false; }
    bool isMeetingRecordingOrStopping() const override { return meetingRecording; }
    bool blockDictationForMeetingActivityIfNeeded() override { return false; }
    bool isMeetingActivityIdle() const override { return !meetingRecording; }
    void suppressMeetingPrompts() override { prompts.push_back("suppress"); }
    void resumeMeetingPrompts() override { prompts.push_back("resume"); }
    void reevaluateMeetingDetection() override {}
    void showDictationState(DictationState) override {}
    void showWarning(const std::string& message, const std::string&, double) override { warnings.push_back(message); }
    void showFailure(const std::string& summary, const std::string& detail) override
    {
        warnings.push_back(summary);
        failureDetails.push_back(detail);
    }
    std::optional<std::string> missingSpeechModelMessage() const override { return missingModel; }
    void showDictationLevel(std::function<float()> provider) override { level = std::move(provider); }
    void publishDictationState(DictationState state) override { published.push_back(state); }
    void playSound(std::string_view) override {}
    std::shared_ptr<TranscriptionCoordinator> transcriptionCoordinator() override { return transcriber_; }
    bool isPostProcessorReady() const override { return postProcessorReady; }
    std::vector<nlohmann::json> serializedCustomWords() const override { return {{{"word", "New York"}}}; }
    DictationStore& dictationStore() override { return store_; }
    void refreshAfterDictationStored() override {}
    void paste(const std::string& text) override { pasted.push_back(text); }
    void checkLanternClockActivation(const std::string&) override {}
    std::filesystem::path retainedAudioDirectory() const override { return retained_; }
    void typeText(const std::string& text) override { typed.push_back(text); }
    DictationVoiceNoteRecovery& voiceNoteRecovery() override { return recovery_; }

    bool isVoiceNoteOutput() const override
    {
        return coordinator != nullptr && coordinator->currentOutputMode() == DictationOutputMode::voiceNote;
    }
    bool isStreamingSessionRunning() const override { return coordinator != nullptr && coordinator->isNemotronStreaming(); }

    AppConfig configuration;
    BackendOption backend = firstOption("whisper");
    bool libraryAvailable = true;
    bool postProcessorReady = false;
    bool meetingRecording = false;
    const DictationCoordinator* coordinator = nullptr;
    std::optional<std::string> missingModel;
    std::vector<std::string> prompts, warnings, failureDetails, pasted, typed;
    std::vector<DictationState> published;
    std::function<float()> level;

private:
    ManualExecutor& main_;
    DictationStore& store_;
    std::shared_ptr<TranscriptionCoordinator> transcriber_;
    std::filesystem::path retained_;
    VoiceNoteRecoveryStore recoveryStore_;
    DictationVoiceNoteRecovery recovery_;
};

}  // namespace tandrel::testing
