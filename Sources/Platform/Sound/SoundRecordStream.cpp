#include "Platform/Sound/SoundRecordStream.hpp"

#include <poll.h>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "Concurrency/SingleProducerRing.hpp"
#include "Platform/Sound/SoundServerError.hpp"

namespace tandrel::platform {

namespace {

constexpr auto settlePollInterval = std::chrono::milliseconds(2);

bool isNoServerError(int error) {
    return error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_INVALIDSERVER || error == PA_ERR_ACCESS;
}

}  // namespace

struct SoundRecordStream::State {
    explicit State(std::size_t ringSamples) : ring(ringSamples) {}
    ~State() {
        if (mainloop != nullptr) {
            // The thread stops first, so no callback runs while the objects go.
            pa_threaded_mainloop_stop(mainloop);
        }
        if (stream != nullptr) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context != nullptr) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (mainloop != nullptr) {
            pa_threaded_mainloop_free(mainloop);
        }
        if (wakeDescriptor >= 0) {
            ::close(wakeDescriptor);
        }
    }

    void wake() noexcept {
        const std::uint64_t one = 1;
        // Only fails when the counter is saturated, and then the consumer is woken anyway.
        [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor, &one, sizeof one);
    }

    // With the main loop lock held: lets the loop run until `settled` or the deadline.
    template <typename Settled>
    bool waitLocked(Deadline deadline, Settled settled) {
        while (!settled()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            pa_threaded_mainloop_unlock(mainloop);
            std::this_thread::sleep_for(settlePollInterval);
            pa_threaded_mainloop_lock(mainloop);
        }
        return true;
    }

    // With the lock held: runs a cork or flush operation to its end and tells whether it succeeded.
    bool runOperation(pa_operation* (*begin)(pa_stream*, pa_stream_success_cb_t, void*), Deadline deadline) {
        std::atomic<int> outcome{-1};
        pa_operation* operation = begin(stream, &State::onOperationDone, &outcome);
        if (operation == nullptr) {
            return false;
        }
        const bool finished =
            waitLocked(deadline, [&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        if (!finished) {
            pa_operation_cancel(operation);  // so the callback never reaches `outcome` after we return
        }
        pa_operation_unref(operation);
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
            if (data != nullptr) {  // no data and some bytes: a hole in the stream, skipped
                const std::size_t count = bytes / sizeof(float);
                const std::size_t written =
                    state.ring.write(std::span<const float>(static_cast<const float*>(data), count));
                if (written < count) {
                    state.overruns.fetch_add(count - written, std::memory_order_relaxed);
                }
            }
            pa_stream_drop(stream);
        }
        state.wake();
    }

    // Called on the main loop thread when the stream changes state: a failure ends the capture.
    static void onStreamState(pa_stream* stream, void* userdata) {
        State& state = *static_cast<State*>(userdata);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            state.failed.store(true, std::memory_order_release);
            state.wake();
        }
    }

    // Called on the main loop thread when the connection changes state: a lost server ends the capture.
    static void onContextState(pa_context* context, void* userdata) {
        State& state = *static_cast<State*>(userdata);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            state.failed.store(true, std::memory_order_release);
            state.wake();
        }
    }

    SingleProducerRing<float> ring;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    int wakeDescriptor = -1;
    std::atomic<bool> failed{false};
    std::atomic<std::uint64_t> overruns{0};
};

namespace {

// Holds the main loop lock for a scope.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) { pa_threaded_mainloop_lock(mainloop_); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(mainloop_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* mainloop_;
};

std::string serverText(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

}  // namespace

SoundRecordStream::SoundRecordStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

SoundRecordStream::~SoundRecordStream() = default;

std::unique_ptr<SoundRecordStream> SoundRecordStream::open(const Options& options, Deadline deadline) {
    using Code = SoundServerError::Code;
    auto state = std::make_unique<State>(options.ringFrames * options.channels);
    state->wakeDescriptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state->wakeDescriptor < 0) {
        throw SoundServerError(Code::streamFailed, "Could not create the capture wake-up: " + std::string(strerror(errno)));
    }
    state->mainloop = pa_threaded_mainloop_new();
    if (state->mainloop == nullptr) {
        throw SoundServerError(Code::streamFailed, "Could not create the sound server main loop");
    }
    pa_threaded_mainloop_set_name(state->mainloop, "sound-capture");
    state->context = pa_context_new(pa_threaded_mainloop_get_api(state->mainloop), options.clientName.c_str());
    if (state->context == nullptr) {
        throw SoundServerError(Code::streamFailed, "Could not create the sound server connection");
    }
    if (pa_threaded_mainloop_start(state->mainloop) < 0) {
        throw SoundServerError(Code::streamFailed, "Could not start the sound server main loop");
    }
    MainloopLock lock(state->mainloop);
    pa_context* context = state->context;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        if (isNoServerError(pa_context_errno(context))) {
            throw SoundServerError::noServerRunning();
        }
        throw SoundServerError(Code::connectionLost, "Could not connect to the sound server: " + serverText(context));
    }
    const bool contextSettled = state->waitLocked(deadline, [&] {
        const pa_context_state_t contextState = pa_context_get_state(context);
        return contextState == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(contextState);
    });
    if (!contextSettled) {
        throw SoundServerError(Code::timedOut, "The sound server did not answer in time");
    }
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        if (isNoServerError(pa_context_errno(context))) {
            throw SoundServerError::noServerRunning();
        }
        throw SoundServerError(Code::connectionLost, "The sound server refused the connection: " + serverText(context));
    }
    pa_context_set_state_callback(context, &State::onContextState, state.get());

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, options.sampleRate, options.channels};
    // No media role on purpose (see the class comment).
    state->stream = pa_stream_new(context, "Microphone", &spec, nullptr);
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
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream, device, &attributes, flags) < 0) {
        throw SoundServerError(Code::streamFailed, "Could not connect the record stream: " + serverText(context));
    }
    const bool streamSettled = state->waitLocked(deadline, [&] {
        const pa_stream_state_t streamState = pa_stream_get_state(stream);
        return streamState == PA_STREAM_READY || !PA_STREAM_IS_GOOD(streamState);
    });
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
    MainloopLock lock(state_->mainloop);
    const auto uncork = [](pa_stream* stream, pa_stream_success_cb_t done, void* userdata) {
        return pa_stream_cork(stream, 0, done, userdata);
    };
    if (!state_->runOperation(uncork, deadline)) {
        throw SoundServerError(SoundServerError::Code::streamFailed,
                               "The sound server did not start the capture: " + serverText(state_->context));
    }
}

void SoundRecordStream::stop(Deadline deadline) {
    MainloopLock lock(state_->mainloop);
    const auto cork = [](pa_stream* stream, pa_stream_success_cb_t done, void* userdata) {
        return pa_stream_cork(stream, 1, done, userdata);
    };
    if (!state_->runOperation(cork, deadline) || !state_->runOperation(&pa_stream_flush, deadline)) {
        throw SoundServerError(SoundServerError::Code::streamFailed,
                               "The sound server did not stop the capture: " + serverText(state_->context));
    }
}

std::size_t SoundRecordStream::read(std::span<float> out) noexcept { return state_->ring.read(out); }

void SoundRecordStream::waitReadable(std::chrono::milliseconds timeout) noexcept {
    if (state_->ring.readable().size() == 0 && !hasFailed()) {
        pollfd descriptor{state_->wakeDescriptor, POLLIN, 0};
        ::poll(&descriptor, 1, static_cast<int>(timeout.count()));
    }
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t cleared = ::read(state_->wakeDescriptor, &count, sizeof count);
}

void SoundRecordStream::wake() noexcept { state_->wake(); }

bool SoundRecordStream::hasFailed() const noexcept { return state_->failed.load(std::memory_order_acquire); }

std::uint64_t SoundRecordStream::overrunSamples() const noexcept {
    return state_->overruns.load(std::memory_order_relaxed);
}

std::string SoundRecordStream::currentSourceName() {
    MainloopLock lock(state_->mainloop);
    const char* name = pa_stream_get_device_name(state_->stream);
    return name != nullptr ? std::string(name) : std::string();
}

bool SoundRecordStream::isCallbackThread() const noexcept {
    return pa_threaded_mainloop_in_thread(state_->mainloop) != 0;
}

}  // namespace tandrel::platform
