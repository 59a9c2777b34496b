#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "Concurrency/Error.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "TandrelApp/AudioCapture/DictationAudioRecording.hpp"
#include "TandrelApp/AudioCapture/StreamingDictationRecording.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// A failure of AppScopedDictationRecorder's own: the recording or the warm-up was overtaken.
class AppScopedDictationRecorderError : public Error {
public:
    static constexpr const char* kDomain = "AppScopedDictationRecorder";
    enum class Code : std::int64_t { startCancelled = 1, preparationCancelled = 2 };
    explicit AppScopedDictationRecorderError(Code code);
    Code errorCode() const noexcept { return static_cast<Code>(code()); }
};

// The dictation microphone around one child recorder: warms the microphone up in the background
// and reuses that warm-up, waits for a warm-up in progress when a recording starts, tells the
// first captured buffer, the first speech (a buffer at -58 dBFS or louder) and, once, that no
// speech came within 1.5 s, and forwards the child's failures with the recording's UUID.
// Every call into the child runs on the recorder queue; a lifecycle generation makes overtaken
// warm-ups and starts give up. Create with make(); never call it from its queues.
class AppScopedDictationRecorder : public DictationAudioRecording,
                                   public std::enable_shared_from_this<AppScopedDictationRecorder> {
public:
    static constexpr double noAudioTimeoutSeconds = 1.5;
    static constexpr float speechLevelDB = -58.0f;

    static std::shared_ptr<AppScopedDictationRecorder> make(std::unique_ptr<StreamingDictationRecording> recorder,
                                                            std::shared_ptr<SerialQueue> prepareQueue,
                                                            std::shared_ptr<SerialQueue> recorderQueue,
                                                            std::shared_ptr<SerialQueue> callbackQueue);
    ~AppScopedDictationRecorder() override;  // cancels

    // onLatencyEvent carries this object's events and the child's.

    void setPreferredInputDeviceID(std::optional<std::uint32_t> id) override;
    std::optional<std::uint32_t> preferredInputDeviceID() const override;
    // Kept for the owner.
    void setKeepsAudioGraphWarm(bool keepsWarm) override;
    bool keepsAudioGraphWarm() const override;
    // Begins a background warm-up for `id`, or reuses one that is running or succeeded.
    void beginExplicitWarmup(std::optional<std::uint32_t> id) override;
    // Prepares the child now; throws its error.
    void warmUp(std::optional<std::uint32_t> id) override;
    void activateWarmEngine(std::optional<std::uint32_t> id) override;
    // Releases the warmed microphone unless a recording is active.
    void coolDown() override;
    // Starts a recording (waiting for a warm-up in progress) and returns its UUID; the same UUID
    // while one is active. Throws the child's error or AppScopedDictationRecorderError.
    UUID start() override;
    std::optional<std::filesystem::path> stop() override;
    void cancel() override;
    float currentPower() const override;

    // The level of a buffer as the speech test uses it.
    static float bufferLevelDB(const std::vector<float>& samples);

private:
    struct Preparation;
    AppScopedDictationRecorder(std::unique_ptr<StreamingDictationRecording> recorder, std::shared_ptr<SerialQueue> prepareQueue,
                               std::shared_ptr<SerialQueue> recorderQueue, std::shared_ptr<SerialQueue> callbackQueue);
    void emit(std::string_view event);
    void runWarmup(const std::shared_ptr<Preparation>& preparation);
    void awaitPreparation(const std::shared_ptr<Preparation>& preparation);
    void startChild(const UUID& recording, std::uint64_t generation);
    bool clearRecordingIfStill(const UUID& recording);
    void scheduleNoAudioTimeoutLocked();
    void watchBuffer(const std::vector<float>& samples);
    void forwardFailure(const Error& error);
    void cancelChild();

    std::unique_ptr<StreamingDictationRecording> recorder_;
    std::shared_ptr<SerialQueue> prepareQueue_;
    std::shared_ptr<SerialQueue> recorderQueue_;
    std::shared_ptr<SerialQueue> callbackQueue_;

    mutable std::recursive_mutex lock_;  // guards everything below
    std::uint64_t noAudioTimeoutToken_ = 0;  // a pending deadline runs only while it still holds its token
    std::optional<UUID> activeRecordingID_;
    std::shared_ptr<Preparation> explicitPreparation_;
    std::uint64_t lifecycleGeneration_ = 0;
    std::optional<std::uint32_t> preferredInputDeviceID_;  // the last one given
    bool keepsAudioGraphWarm_ = false;
    bool hasReceivedFirstAudioBuffer_ = false;
    bool hasDetectedSpeech_ = false;
    bool hasReportedNoAudioTimeout_ = false;
};

}  // namespace tandrel
