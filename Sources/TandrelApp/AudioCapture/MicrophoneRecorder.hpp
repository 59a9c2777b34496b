#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Error.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "TandrelApp/AudioCapture/DictationAudioRecording.hpp"

namespace tandrel {

class AudioQueueInputRecorder;
class DictationAudioRouteController;
class TemporaryArtifactManager;

// A refusal of MicrophoneRecorder; the code says which step refused.
class MicrophoneRecorderError : public Error {
public:
    static constexpr const char* kDomain = "MicrophoneRecorder";
    enum class Code : std::int64_t {
        noRecorder = 1,             // "No audio recorder available"
        startFailed = 2,            // "Microphone recorder failed to start"
        selectInputFailed = 3,      // "Could not select preferred microphone"
        inputChangeWhileRecording = 4,  // "Cannot change microphone input while recording"
        stoppedUnexpectedly = 5,    // "Microphone recording stopped unexpectedly"
        prepareFailed = 6,          // "Microphone recorder failed to prepare"
    };
    // The code's text, followed by ": " and `cause` when one is given.
    explicit MicrophoneRecorderError(Code code, const std::string& cause = {});
    Code errorCode() const noexcept { return static_cast<Code>(code()); }
};

// The recorder of a spoken command: records the default input of the sound server into a
// 16 kHz mono 16-bit WAV file in the private "tandrel-native" folder of the temporary root
// (owner-only, named by a new upper-case UUID); whoever gets the file from stop() owns it.
// To record a preferred microphone it makes that microphone the default input of every
// application while a recording is prepared or running, and puts the earlier default back on
// every way back to idle. Reports the first captured audio (once the file grew at two polls
// 50 ms apart), the first level of -58 dBFS or more (polled every 80 ms) and, 1.5 s after the
// start, that no speech came. Operations may be called from any thread, never from the
// callbacks; the three timed callbacks run on the callback queue. Create with make().
class MicrophoneRecorder : public DictationAudioRecording, public std::enable_shared_from_this<MicrophoneRecorder> {
public:
    static constexpr double captureProgressInterval = 0.05;
    static constexpr double meterInterval = 0.08;
    static constexpr double noAudioTimeout = 1.5;
    static constexpr float speechLevelDB = -58.0f;
    static constexpr const char* folderName = "tandrel-native";

    static std::shared_ptr<MicrophoneRecorder> make(TemporaryArtifactManager& temporaryArtifacts,
                                                    std::shared_ptr<DictationAudioRouteController> routes);
    ~MicrophoneRecorder() override;  // cancels

    void setPreferredInputDeviceID(std::optional<std::uint32_t> id) override;
    std::optional<std::uint32_t> preferredInputDeviceID() const override;
    // Stored only: this recorder keeps nothing warm.
    void setKeepsAudioGraphWarm(bool keepsWarm) override;
    bool keepsAudioGraphWarm() const override;

    // Creates the file and opens the capture, switching the default input first when a
    // microphone is preferred; reuses a preparation for the same microphone. Throws
    // MicrophoneRecorderError (3, 4, 6) or the file system's error; a failure leaves it idle
    // with the default input put back.
    void prepare();
    void beginExplicitWarmup(std::optional<std::uint32_t> id) override;
    void warmUp(std::optional<std::uint32_t> id) override;
    void activateWarmEngine(std::optional<std::uint32_t> id) override;
    void coolDown() override;
    // The running recording's id when one runs; throws MicrophoneRecorderError (1, 2) or a
    // preparation error.
    UUID start() override;
    std::optional<std::filesystem::path> stop() override;
    void cancel() override;
    // -160 without a prepared capture.
    float currentPower() const override;

private:
    class DefaultInputOverride;
    struct RetiredRecorders;
    enum class Timer { captureProgress, noAudio, meter };
    MicrophoneRecorder(TemporaryArtifactManager& temporaryArtifacts, std::shared_ptr<DictationAudioRouteController> routes);
    void prepareLocked();
    void warm(std::optional<std::uint32_t> id, bool activate);
    void cleanupPreparedRecording(bool removeFile);
    void restorePreferredInputIfNeeded();
    void cancelTimersLocked();
    void schedule(Timer timer, double delaySeconds);
    void captureProgressPoll(std::uint64_t token);
    void meterPoll(std::uint64_t token);
    void noAudioTimeoutFired(std::uint64_t token);
    void notifyRecordingFailed(const AudioQueueInputRecorder* from, const Error& error);
    std::int64_t recordedFileByteCountLocked() const;

    TemporaryArtifactManager& temporaryArtifacts_;
    std::shared_ptr<DictationAudioRouteController> routes_;
    std::shared_ptr<SerialQueue> callbackQueue_;

    mutable std::recursive_mutex lock_;  // guards everything below
    std::optional<std::uint32_t> preferredInputDeviceID_;
    bool keepsAudioGraphWarm_ = false;
    std::unique_ptr<AudioQueueInputRecorder> recorder_;
    // Recorders let go under the lock and destroyed after it: their destruction waits for their
    // queued failure reports, which take the lock.
    std::vector<std::unique_ptr<AudioQueueInputRecorder>> retired_;
    std::optional<std::filesystem::path> preparedURL_;
    std::optional<std::uint32_t> preparedInputDeviceID_;
    std::unique_ptr<DefaultInputOverride> activeInputOverride_;
    std::uint64_t timerTokens_[3] = {0, 0, 0};  // a pending timer runs only while it holds its token
    bool isRecording_ = false;
    std::optional<UUID> activeRecordingID_;
    bool hasReceivedFirstAudioBuffer_ = false;
    bool hasDetectedSpeech_ = false;
    bool hasReportedNoAudioTimeout_ = false;
    std::int64_t lastObservedFileByteCount_ = 0;
    std::int64_t captureFileGrowthObservations_ = 0;
};

}  // namespace tandrel
