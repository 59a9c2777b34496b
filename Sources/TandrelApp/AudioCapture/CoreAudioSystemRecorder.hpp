#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "Concurrency/Error.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "CoreAudioRealtimeBridge/CoreAudioRealtimeBridge.hpp"
#include "TandrelApp/AudioCapture/ActiveMeetingMediaFileProviding.hpp"
#include "TandrelApp/AudioCapture/AudioSampleStats.hpp"
#include "TandrelApp/AudioCapture/AudioStreamFormat.hpp"
#include "TandrelApp/AudioCapture/CoreAudioRecorderCallbacks.hpp"
#include "TandrelApp/AudioCapture/SystemAudioCapturing.hpp"

namespace tandrel {

namespace platform {
class SoundRecordStream;
class SoundServerWatcher;
}
class CoreAudioRealtimeConsumer;
class POSIXCoreAudioRealtimeByteSink;
class TemporaryArtifactManager;

// Records what the applications play on the default output (the sound server's monitor of the
// default sink) into one 16 kHz mono 16-bit WAV file, and hands every converted block to
// onPCMSamples. The server's capture callback only copies fragments into a bounded lock-free ring
// (CoreAudioRealtimeBridge); the processing queue drains it every 2 ms, converts and appends.
// When the default output changes (headphones plugged in) the capture moves to the new output's
// monitor and goes on in the same file. A failure after audio was written keeps the valid prefix
// as a readable file and reports the failure beside it.
// start/stop/pause/resume from the owner's thread, one after the other; never from the callbacks.
class CoreAudioSystemRecorder final : public SystemAudioCapturing,
                                      public SystemAudioDiagnosticsProviding,
                                      public ActiveMeetingMediaFileProviding {
public:
    static constexpr std::uint32_t ringSlotCount = 65;
    static constexpr std::uint32_t ringBuffersPerSlot = 32;
    static constexpr std::uint32_t ringBytesPerSlot = 262144;
    static constexpr auto drainInterval = std::chrono::milliseconds(2);

    // A capture step that a test makes fail with a sound server status.
    enum class FaultStep { stopCapture };
    using FaultInjection = std::function<std::optional<std::int32_t>(FaultStep)>;

    explicit CoreAudioSystemRecorder(TemporaryArtifactManager& temporaryArtifacts);
    ~CoreAudioSystemRecorder() override;  // stops, discarding the result
    CoreAudioSystemRecorder(const CoreAudioSystemRecorder&) = delete;
    CoreAudioSystemRecorder& operator=(const CoreAudioSystemRecorder&) = delete;

    void setOnPCMSamples(std::function<void(std::span<const std::int16_t>)> callback) override;
    void setOnCaptureCommitted(std::function<void()> callback) override;
    std::optional<std::int64_t> deliveredWavSampleIndex() const override;
    // Throws the artifact manager's errors, SoundServerError or CoreAudioSystemRecorderError;
    // a failed start leaves no file behind.
    void start() override;
    void pause() override;
    void resume() override;
    // The file when it holds audio; with a failure after audio was written, the valid prefix
    // (see lastRecordingFailure). None when nothing was written: the file is deleted.
    std::optional<std::filesystem::path> stop() override;
    // The failure the last stop() reported beside the file it returned or deleted.
    std::optional<Error> lastRecordingFailure() const;

    SystemAudioCaptureDiagnosticsSnapshot diagnosticsSnapshot() const override;
    std::optional<std::filesystem::path> activeMeetingMediaFileURL() const override;
    // The monitor the capture records now; empty when none.
    std::string currentMonitorSourceName() const;

    void setFaultInjection(FaultInjection injection) { faultInjection_ = std::move(injection); }

    // Linux has no capture permission: whether the default output's monitor can be opened.
    static bool checkSystemAudioPermission();
    // Starts and stops a probe capture, then asks every 300 ms until the monitor opens, `timeout`
    // passes (the check's answer then) or `stop` is requested (false). Leaves no probe file.
    static bool requestSystemAudioAccess(std::chrono::milliseconds timeout, std::stop_token stop = {});
    static void removeSystemAudioAccessProbe(const std::optional<std::filesystem::path>& file);
    // Resolves the monitor ahead of the first recording when it can be opened; logs "tap_prewarm".
    static void prewarmTapInfrastructure();
    // Unloads the sound server modules an earlier run of this app left loaded: those loaded with
    // the property "velloro.owner" (staleModuleProperty). Quiet when there is no server.
    static void cleanupStaleDevices();
    static constexpr const char* staleModuleProperty = "velloro.owner=";

private:
    struct DiagnosticsState {
        std::int64_t unsupportedFormatCount = 0;
        std::int64_t bytesWritten = 0;
        double sourceSampleRate = 0;
        std::uint32_t sourceChannels = 0;
        AudioSampleStats preConversion;
        AudioSampleStats postConversion;
        TNDCoreAudioRTRing* liveRing = nullptr;
        TNDCoreAudioRTTelemetry realtimeTelemetry{};
    };

    void createOutputFile();
    void createTapAndAggregateDevice();
    void setupAndStartAudioDevice();
    void startRealtimeDrainTimer();
    void scheduleDrainTick(std::uint64_t token);
    void drainClaimedRealtimeWork();
    bool drainRealtimeFIFO(TNDCoreAudioRTRing* ring, bool deliverPCMSamples);
    void transitionToTerminalProcessingFailure(const Error& error, bool replacingExisting);
    bool teardownTapAndAudioDevice(bool drainPendingAudio);
    bool stopAndDestroyDeviceIOProc();
    void installDefaultOutputDeviceListener();
    void removeDefaultOutputDeviceListener();
    void checkDefaultOutputDevice();
    void restartTapForDefaultOutputDeviceChange();
    void cleanupFailedStart();
    void copyConsumerStateLocked();

    CoreAudioRecorderCallbacks callbacks_;
    TemporaryArtifactManager& temporaryArtifacts_;
    FaultInjection faultInjection_;

    // Touched on the processing queue only (start enters it synchronously).
    TNDCoreAudioRTRing* realtimeContext_ = nullptr;
    std::unique_ptr<CoreAudioRealtimeConsumer> realtimeConsumer_;
    std::unique_ptr<POSIXCoreAudioRealtimeByteSink> byteSink_;
    std::unique_ptr<platform::SoundRecordStream> captureStream_;  // in place of the device IO proc
    std::uint64_t drainTimerToken_ = 0;
    std::optional<Error> processingFailure_;
    std::string monitorSourceName_;
    std::string sinkName_;
    AudioStreamFormat sourceFormat_;
    std::uint64_t activeCaptureGeneration_ = 0;
    std::int64_t totalBytesWritten_ = 0;

    // Owner's thread.
    std::unique_ptr<platform::SoundServerWatcher> defaultOutputDeviceListener_;
    platform::FileDescriptor outputFile_;
    std::optional<Error> lastRecordingFailure_;

    std::atomic<bool> recordingFlag_{false};
    std::atomic<bool> pausedFlag_{false};
    std::atomic<std::int64_t> deliveredBytes_{0};

    mutable std::mutex diagnosticsLock_;  // guards the state below and the published ring
    DiagnosticsState diagnostics_;
    std::optional<std::filesystem::path> outputURL_;

    // Last, so that it stops (running what it holds) before the members above go.
    mutable SerialQueue processingQueue_{"com.pavik.tandrel.system-audio-tap"};
};

}  // namespace tandrel
