#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "Platform/Files/FileDescriptor.hpp"
#include "TandrelApp/AudioCapture/ActiveMeetingMediaFileProviding.hpp"
#include "TandrelApp/AudioCapture/AudioSampleStats.hpp"
#include "TandrelApp/AudioCapture/AudioStreamFormat.hpp"
#include "TandrelApp/AudioCapture/SystemAudioCapturing.hpp"

namespace tandrel {

namespace platform {
class SampleRateConverter;
class SoundRecordStream;
}
class TemporaryArtifactManager;

// The second system-audio path: records the default output's monitor as the sound server
// converts it (16 kHz mono asked for) into a 16 kHz mono 16-bit WAV, with a bounded start and a
// write gate that pause and stop close. Unlike the realtime-ring path it does not follow a new
// default output. A buffer at another rate is resampled, never written under the wrong header.
// start/stop/pause/resume from the owner's thread; buffers are handled on the recorder's thread.
class SystemAudioRecorder final : public SystemAudioCapturing,
                                  public SystemAudioDiagnosticsProviding,
                                  public ActiveMeetingMediaFileProviding {
public:
    // Replaces the stream start in tests: it must call the commit callback once capture runs.
    using CaptureStartOperation = std::function<void(std::function<void()> commit)>;
    // One buffer as the capture delivers it: interleaved samples in `format`.
    struct SampleBuffer {
        AudioStreamFormat format;
        std::span<const std::byte> data;
    };

    SystemAudioRecorder(TemporaryArtifactManager& temporaryArtifacts, std::chrono::milliseconds captureStartTimeout,
                        CaptureStartOperation captureStartOperation = {},
                        std::function<void()> captureStartTimeoutObserver = {});
    ~SystemAudioRecorder() override;
    SystemAudioRecorder(const SystemAudioRecorder&) = delete;
    SystemAudioRecorder& operator=(const SystemAudioRecorder&) = delete;

    void setOnPCMSamples(std::function<void(std::span<const std::int16_t>)> callback) override;
    void setOnCaptureCommitted(std::function<void()> callback) override;
    std::optional<std::int64_t> deliveredWavSampleIndex() const override;
    // Throws Error "SystemAudio" 1 (file) or 3 (time-out), the artifact manager's or the sound
    // server's errors. After a time-out whose capture still started, the recorder keeps recording.
    void start() override;
    void pause() override;
    void resume() override;
    // Waits at most 3 s for the stream to stop. None when nothing was written (file deleted).
    std::optional<std::filesystem::path> stop() override;

    SystemAudioCaptureDiagnosticsSnapshot diagnosticsSnapshot() const override;
    std::optional<std::filesystem::path> activeMeetingMediaFileURL() const override;

    // What the capture thread does with each buffer; public so that formats the server does not
    // send here can be checked.
    void handleSampleBuffer(const SampleBuffer& buffer);

private:
    struct DiagnosticsState {
        std::int64_t callbackCount = 0;
        std::int64_t bufferCount = 0;
        std::int64_t emptyBufferCount = 0;
        std::int64_t unsupportedFormatCount = 0;
        std::int64_t inputByteCount = 0;
        std::int64_t bytesWritten = 0;
        double sourceSampleRate = 0;
        std::uint32_t sourceChannels = 0;
        AudioSampleStats preConversion;
        AudioSampleStats postConversion;
    };

    void startStream();
    void commit();
    void failedStartCleanup();
    void stopStream();
    void writeSamples(std::span<const std::int16_t> samples);
    void captureLoop();

    TemporaryArtifactManager& temporaryArtifacts_;
    std::chrono::milliseconds captureStartTimeout_;
    CaptureStartOperation captureStartOperation_;
    std::function<void()> captureStartTimeoutObserver_;

    std::mutex callbackLock_;
    std::function<void(std::span<const std::int16_t>)> onPCMSamples_;
    std::function<void()> onCaptureCommitted_;

    std::mutex streamLock_;  // guards the stream and its thread
    std::unique_ptr<platform::SoundRecordStream> stream_;
    std::thread captureThread_;
    std::atomic<bool> captureThreadShouldEnd_{false};

    std::mutex gateLock_;  // a buffer is handled only while accepting and not paused; guards the file too
    bool accepting_ = false;
    bool paused_ = false;
    platform::FileDescriptor outputFile_;
    std::atomic<std::int64_t> totalBytesWritten_{0};
    std::map<int, std::unique_ptr<platform::SampleRateConverter>> converters_;  // by source rate

    std::mutex commitLock_;
    bool committed_ = false;

    std::atomic<bool> isRecording_{false};
    mutable std::mutex diagnosticsLock_;
    DiagnosticsState diagnostics_;
    std::optional<std::filesystem::path> outputURL_;
};

}  // namespace tandrel
