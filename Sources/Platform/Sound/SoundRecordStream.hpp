#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tandrel::platform {

// One capture stream of 32-bit float samples from a source of the sound server (PulseAudio, or
// PipeWire's PulseAudio service), with a connection and a threaded main loop of its own.
// The server's callbacks only copy samples into a lock-free ring and wake the consumer through
// an eventfd; the owner reads them on its own thread. The stream is opened corked and keeps its
// server-side stream between start() and stop(), so a later start costs one uncork.
// Without a source name the stream records the default source and is moved by the server when
// the default changes (a headset plugged in). It never carries a phone or communication media
// role: PipeWire would switch a Bluetooth headset to its low-quality hands-free profile for it.
class SoundRecordStream {
public:
    // Receives every captured fragment on the server connection's thread, in place of the
    // stream's own ring; it must not lock, allocate or block. Returns a status that is ignored.
    using RealtimeCaptureProc = std::int32_t (*)(void* context, const void* data, std::size_t byteSize,
                                                 std::uint32_t channelCount);
    struct RealtimeCapture {
        RealtimeCaptureProc proc = nullptr;
        void* context = nullptr;
        std::size_t maximumBytes = 0;  // longer fragments are handed over in pieces of whole frames
    };

    struct Options {
        std::string clientName;
        std::string streamName = "Microphone";
        // "@DEFAULT_MONITOR@" records what the default output plays, resolved when the stream opens.
        std::optional<std::string> sourceName;  // none: the default source, followed when it changes
        std::uint32_t sampleRate = 16000;
        std::uint8_t channels = 1;
        std::size_t fragmentFrames = 1024;  // how much the server hands over per callback
        std::size_t ringFrames = 16384;     // how much may wait for the consumer
        // Asks the source for a latency of one fragment. A monitor needs it: its output then
        // renders in fragments instead of in blocks of up to two seconds.
        bool adjustLatency = false;
        std::optional<RealtimeCapture> realtimeCapture;  // then read() delivers nothing
    };
    using Deadline = std::chrono::steady_clock::time_point;

    // Connects and creates the corked stream. Throws SoundServerError: noServer when no sound
    // server is running, noSuchDevice when the named source does not exist, timedOut, streamFailed.
    static std::unique_ptr<SoundRecordStream> open(const Options& options, Deadline deadline);
    ~SoundRecordStream();
    SoundRecordStream(const SoundRecordStream&) = delete;
    SoundRecordStream& operator=(const SoundRecordStream&) = delete;

    // Uncorks (start) or corks and drops what the server still buffers (stop); both wait for the
    // server's answer. After stop() returns no callback adds samples. Throw SoundServerError.
    void start(Deadline deadline);
    void stop(Deadline deadline);

    // Consumer side, one thread: moves up to out.size() interleaved samples out of the ring.
    std::size_t read(std::span<float> out) noexcept;
    // Waits until samples may be readable, the stream failed, wake() was called or `timeout` ran
    // out; then clears the wake-up.
    void waitReadable(std::chrono::milliseconds timeout) noexcept;
    // Wakes a waitReadable from any thread.
    void wake() noexcept;

    // The stream failed or the server went away; nothing more will arrive.
    bool hasFailed() const noexcept;
    // Samples the ring had no room for, since open.
    std::uint64_t overrunSamples() const noexcept;
    // The name of the source the stream records now (after any move by the server).
    std::string currentSourceName();
    // Whether the calling thread is the main loop thread that runs the stream's callbacks.
    bool isCallbackThread() const noexcept;

private:
    struct State;
    explicit SoundRecordStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tandrel::platform
