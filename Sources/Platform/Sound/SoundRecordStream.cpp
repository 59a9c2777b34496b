#include "Platform/Sound/SoundRecordStream.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

#include "Concurrency/SingleProducerRing.hpp"
#include "Platform/Sound/SoundServerError.hpp"
#include "Platform/Sound/ThreadedSoundServerConnection.hpp"
#include "Platform/Sound/WakeEvent.hpp"

namespace tandrel::platform {

namespace {

bool isNoServerError(int error) {
    return error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_INVALIDSERVER || error == PA_ERR_ACCESS;
}

}  // namespace

struct SoundRecordStream::State {
    explicit State(std::size_t ringSamples) : ring(ringSamples) {}
    ~State() {
        connection.stopThread();
        if (stream != nullptr) {
            release(stream);
        }
    }

    // With the lock held: runs a cork or flush operation to its end and tells whether it succeeded.
    bool runOperation(pa_operation* (*begin)(pa_stream*, pa_stream_success_cb_t, void*), Deadline deadline) {
        std::atomic<int> outcome{-1};
        pa_operation* operation = begin(stream, &State::onOperationDone, &outcome);
        if (operation == nullptr) {
            return false;
        }
        // Cancelled when the wait gives up, so the callback never reaches `outcome` after we return.
        const bool finished =
            finishOperation(operation, [&](auto ended) { return connection.waitLocked(deadline, ended); });
        return finished && outcome.load() == 1;
    }

    // Called on the main loop thread when the server answered an operation.
    static void onOperationDone(pa_stream*, int success, void* userdata) {
        static_cast<std::atomic<int>*>(userdata)->store(success ? 1 : 0);
    }

    // Called on the main loop thread whenever captured samples are ready: copies them into the
    // ring and wakes the consumer. No lock, no allocation, no log here.
    static void onReadable(pa_stream* stream, std::size_t, void* userdata) {
        State& state = *static_cast<State*>(userdata);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                state.failed.store(true, std::memory_order_release);
                break;
            }
            if (bytes == 0) {
                break;
            }
            if (data != nullptr && state.realtime.proc != nullptr) {
                state.handOver(static_cast<const std::uint8_t*>(data), bytes);
            } else if (data != nullptr) {  // no data and some bytes: a hole in the stream, skipped
                const std::size_t count = bytes / sizeof(float);
                const std::size_t written =
                    state.ring.write(std::span<const float>(static_cast<const float*>(data), count));
                if (written < count) {
                    state.overruns.fetch_add(count - written, std::memory_order_relaxed);
                }
            }
            pa_stream_drop(stream);
        }
        state.wakeUp.signal();
    }

    // Called on the main loop thread: passes one fragment to the realtime capture in pieces of
    // whole frames no longer than it takes.
    void handOver(const std::uint8_t* data, std::size_t bytes) const {
        const std::size_t frame = sizeof(float) * channels;
        const std::size_t piece = std::max(frame, realtime.maximumBytes / frame * frame);
        for (std::size_t offset = 0; offset < bytes; offset += piece) {
            realtime.proc(realtime.context, data + offset, std::min(piece, bytes - offset), channels);
        }
    }

    // Called on the main loop thread when the stream changes state: a failure ends the capture.
    static void onStreamState(pa_stream* stream, void* userdata) {
        State& state = *static_cast<State*>(userdata);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            state.failed.store(true, std::memory_order_release);
            state.wakeUp.signal();
        }
    }

    // Called on the main loop thread when the connection changes state: a lost server ends the capture.
    static void onContextState(pa_context* context, void* userdata) {
        State& state = *static_cast<State*>(userdata);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            state.failed.store(true, std::memory_order_release);
            state.wakeUp.signal();
        }
    }

    // Declared in this order so that the main loop thread is gone before the ring and the wake-up.
    SingleProducerRing<float> ring;
    WakeEvent wakeUp;
    ThreadedSoundServerConnection connection;
    pa_stream* stream = nullptr;
    std::atomic<bool> failed{false};
    std::atomic<std::uint64_t> overruns{0};
    RealtimeCapture realtime;
    std::uint32_t channels = 1;
};

namespace {

using Lock = ThreadedSoundServerConnection::Lock;

std::string serverText(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

// A connection that failed: "No sound server is running…" when nothing answered, else what the server said.
[[noreturn]] void throwConnectionFailure(pa_context* context, const std::string& prefix) {
    if (isNoServerError(pa_context_errno(context))) {
        throw SoundServerError::noServerRunning();
    }
    throw SoundServerError(SoundServerError::Code::connectionLost, prefix + serverText(context));
}

}  // namespace

SoundRecordStream::SoundRecordStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

SoundRecordStream::~SoundRecordStream() = default;

std::unique_ptr<SoundRecordStream> SoundRecordStream::open(const Options& options, Deadline deadline) {
    using Code = SoundServerError::Code;
    auto state = std::make_unique<State>(options.ringFrames * options.channels);
    if (!state->wakeUp.valid()) {
        throw SoundServerError(Code::streamFailed,
                               "Could not create the capture wake-up: " + std::string(strerror(state->wakeUp.creationError())));
    }
    using Outcome = ThreadedSoundServerConnection::Outcome;
    const Outcome outcome = state->connection.connect(options.clientName, "sound-capture", deadline);
    pa_context* context = state->connection.context();
    switch (outcome) {
        case Outcome::ready:
            break;
        case Outcome::mainloopNotCreated:
            throw SoundServerError(Code::streamFailed, "Could not create the sound server main loop");
        case Outcome::contextNotCreated:
            throw SoundServerError(Code::streamFailed, "Could not create the sound server connection");
        case Outcome::mainloopNotStarted:
            throw SoundServerError(Code::streamFailed, "Could not start the sound server main loop");
        case Outcome::connectFailed:
            throwConnectionFailure(context, "Could not connect to the sound server: ");
        case Outcome::timedOut:
            throw SoundServerError(Code::timedOut, "The sound server did not answer in time");
        case Outcome::notReady:
            throwConnectionFailure(context, "The sound server refused the connection: ");
    }
    if (options.realtimeCapture) {
        state->realtime = *options.realtimeCapture;
    }
    state->channels = options.channels;
    Lock lock(state->connection);
    pa_context_set_state_callback(context, &State::onContextState, state.get());

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, options.sampleRate, options.channels};
    // No media role on purpose (see the class comment).
    state->stream = pa_stream_new(context, options.streamName.c_str(), &spec, nullptr);
    if (state->stream == nullptr) {
        throw SoundServerError(Code::streamFailed, "Could not create the record stream: " + serverText(context));
    }
    pa_stream* stream = state->stream;
    pa_stream_set_read_callback(stream, &State::onReadable, state.get());
    pa_stream_set_state_callback(stream, &State::onStreamState, state.get());
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(options.fragmentFrames * options.channels * sizeof(float));
    const char* device = options.sourceName ? options.sourceName->c_str() : nullptr;
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED |
                                                      (options.adjustLatency ? PA_STREAM_ADJUST_LATENCY : 0));
    if (pa_stream_connect_record(stream, device, &attributes, flags) < 0) {
        throw SoundServerError(Code::streamFailed, "Could not connect the record stream: " + serverText(context));
    }
    const bool streamSettled = state->connection.waitLocked(deadline, [&] { return isSettled(stream); });
    if (!streamSettled) {
        throw SoundServerError(Code::timedOut, "The sound server did not open the record stream in time");
    }
    if (pa_stream_get_state(stream) != PA_STREAM_READY) {
        if (pa_context_errno(context) == PA_ERR_NOENTITY && device != nullptr) {
            throw SoundServerError(Code::noSuchDevice, "The input device \"" + *options.sourceName + "\" does not exist");
        }
        throw SoundServerError(Code::streamFailed, "The sound server refused the record stream: " + serverText(context));
    }
    state->failed.store(false);
    return std::unique_ptr<SoundRecordStream>(new SoundRecordStream(std::move(state)));
}

void SoundRecordStream::start(Deadline deadline) {
    Lock lock(state_->connection);
    const auto uncork = [](pa_stream* stream, pa_stream_success_cb_t done, void* userdata) {
        return pa_stream_cork(stream, 0, done, userdata);
    };
    if (!state_->runOperation(uncork, deadline)) {
        throw SoundServerError(SoundServerError::Code::streamFailed,
                               "The sound server did not start the capture: " + serverText(state_->connection.context()));
    }
}

void SoundRecordStream::stop(Deadline deadline) {
    Lock lock(state_->connection);
    const auto cork = [](pa_stream* stream, pa_stream_success_cb_t done, void* userdata) {
        return pa_stream_cork(stream, 1, done, userdata);
    };
    if (!state_->runOperation(cork, deadline) || !state_->runOperation(&pa_stream_flush, deadline)) {
        throw SoundServerError(SoundServerError::Code::streamFailed,
                               "The sound server did not stop the capture: " + serverText(state_->connection.context()));
    }
}

std::size_t SoundRecordStream::read(std::span<float> out) noexcept { return state_->ring.read(out); }

void SoundRecordStream::waitReadable(std::chrono::milliseconds timeout) noexcept {
    if (state_->ring.readable().size() == 0 && !hasFailed()) {
        state_->wakeUp.wait(timeout);
    }
    state_->wakeUp.clear();
}

void SoundRecordStream::wake() noexcept { state_->wakeUp.signal(); }

bool SoundRecordStream::hasFailed() const noexcept { return state_->failed.load(std::memory_order_acquire); }

std::uint64_t SoundRecordStream::overrunSamples() const noexcept {
    return state_->overruns.load(std::memory_order_relaxed);
}

std::string SoundRecordStream::currentSourceName() {
    Lock lock(state_->connection);
    const char* name = pa_stream_get_device_name(state_->stream);
    return name != nullptr ? std::string(name) : std::string();
}

bool SoundRecordStream::isCallbackThread() const noexcept {
    return state_->connection.isLoopThread();
}

}  // namespace tandrel::platform
