#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "Concurrency/Error.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "TandrelApp/AudioCapture/ActiveMeetingMediaFileProviding.hpp"
#include "TandrelApp/AudioCapture/AudioQueueInputRecorderError.hpp"
#include "TandrelApp/AudioCapture/StreamingDictationRecording.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactCategory.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

namespace platform {
class SampleRateConverter;
class SoundRecordStream;
}
class TemporaryArtifactManager;

// Records one microphone at 16 kHz mono into a 16-bit WAV temporary artifact and hands every
// buffer's samples to its owner as floats. The capture is a record stream on the sound server,
// either on the default source (followed when the default changes) or on the source whose server
// index is `preferredInputDeviceID`. The stream is prepared once and reused by later recordings
// on the same device. The server's thread only fills a lock-free ring; a processing thread of the
// recorder drains it, converts, writes and calls onAudioBuffer.
// Operations may be called from any thread, never from the callbacks.
class AudioQueueInputRecorder : public StreamingDictationRecording, public ActiveMeetingMediaFileProviding {
public:
    static constexpr std::uint32_t sampleRate = 16000;
    static constexpr std::size_t bufferFrames = 4096;  // samples per onAudioBuffer call at most

    struct FileState {
        int fileDescriptor = -1;
        std::optional<std::filesystem::path> fileURL;
        std::int64_t bytesWritten = 0;
        float latestPowerDB = -160.0f;
        bool writeFailed = false;  // a write failed; later samples are no longer appended
    };

    AudioQueueInputRecorder(TemporaryArtifactManager& temporaryArtifacts, TemporaryArtifactCategory category);
    // Records into the file that `makeFileURL` creates (empty, owner-only) for each recording;
    // it may throw. With `convertsFromSourceRate` the stream carries the source's own sample rate
    // and this recorder converts it to 16 kHz, rather than the sound server.
    explicit AudioQueueInputRecorder(std::function<std::filesystem::path()> makeFileURL, bool convertsFromSourceRate = false);
    ~AudioQueueInputRecorder() override;  // cancels
    AudioQueueInputRecorder(const AudioQueueInputRecorder&) = delete;
    AudioQueueInputRecorder& operator=(const AudioQueueInputRecorder&) = delete;

    // onAudioBuffer runs on the processing thread, onRecordingFailed on the failure queue,
    // onLatencyEvent synchronously on the caller's thread; preferredInputDeviceID is read at
    // preparation.

    // Opens the stream ahead of start(); reuses a prepared one for the same device.
    // Throws AudioQueueInputRecorderError (4 to 7).
    void prepare() override;
    // Prepares when needed, opens a new file and starts capture; nothing when already running.
    // Throws AudioQueueInputRecorderError or the artifact manager's errors.
    void start() override;
    // Stops, writes the buffered rest and the final header, and returns the file; none when not
    // running or when no sample was written (the empty file is deleted). The stream stays prepared.
    std::optional<std::filesystem::path> stop() override;
    // Stops, closes the stream and deletes the file being written.
    void cancel() override;
    // While paused the stream runs but its samples are discarded.
    void pause() override;
    void resume() override;
    // Level of the latest processed buffer in dBFS; -160 when nothing is known.
    float currentPower() const override;
    // The file being written, none when none is open.
    std::optional<std::filesystem::path> activeMeetingMediaFileURL() const override;

    // The conversion and level of one buffer, as processing applies them.
    static float powerDB(const std::vector<float>& samples);

private:
    void prepareLocked();
    void disposeQueueLocked();
    void cleanupAfterStartFailure();
    FileState createNewFile();
    std::optional<std::filesystem::path> finalizeFile(FileState state);
    void processingLoop();
    void processAudioData(const std::vector<float>& samples);
    void reportFailure(const AudioQueueInputRecorderError& error);
    void emit(std::string_view event);

    std::function<std::filesystem::path()> makeFileURL_;
    const bool convertsFromSourceRate_;
    SerialQueue failureCallbackQueue_;

    // Guards the operations and the stream. The processing thread never takes it (the flags it
    // reads are atomic), so an operation may join that thread while holding it.
    std::recursive_mutex queueLock_;
    std::unique_ptr<platform::SoundRecordStream> stream_;
    // Made with the stream, used only by the processing thread, which resets it for each recording.
    std::unique_ptr<platform::SampleRateConverter> converter_;
    std::atomic<bool> converterResetRequested_{false};
    std::optional<std::uint32_t> preparedInputDeviceID_;
    bool isPrepared_ = false;
    std::atomic<bool> isRunning_{false};
    std::atomic<bool> isPaused_{false};
    std::atomic<std::uint64_t> captureGeneration_{0};
    std::atomic<std::uint64_t> startedGeneration_{0};  // samples are kept while captureGeneration_ equals it

    mutable std::mutex stateLock_;
    FileState fileState_;

    // The processing thread: it lives as long as the stream and drains it; stop() asks it to
    // empty the ring and waits until it did.
    std::thread processingThread_;
    std::atomic<bool> failureReported_{false};  // one failure report per recording
    std::atomic<bool> processingShouldEnd_{false};
    std::mutex drainLock_;
    std::condition_variable drainDone_;
    std::uint64_t drainsRequested_ = 0;
    std::uint64_t drainsCompleted_ = 0;
};

}  // namespace tandrel
