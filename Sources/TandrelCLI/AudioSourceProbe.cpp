#include <pulse/pulseaudio.h>

#include <memory>

#include "TandrelCLI/PermissionProbes.hpp"

namespace tandrel {

namespace {

struct MainloopFree {
    void operator()(pa_mainloop* mainloop) const { pa_mainloop_free(mainloop); }
};
struct ContextRelease {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct StreamRelease {
    void operator()(pa_stream* stream) const {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};

// Runs the loop until `settled` says the object left its transitional states or the deadline passes.
template <typename Settled>
bool iterateUntil(pa_mainloop* mainloop, std::chrono::steady_clock::time_point deadline, Settled settled) {
    while (!settled()) {
        const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0 || pa_mainloop_prepare(mainloop, static_cast<int>(remaining.count())) < 0 ||
            pa_mainloop_poll(mainloop) < 0 || pa_mainloop_dispatch(mainloop) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool canOpenDefaultAudioSource(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_ptr<pa_mainloop, MainloopFree> mainloop(pa_mainloop_new());
    if (!mainloop) {
        return false;
    }
    std::unique_ptr<pa_context, ContextRelease> context(
        pa_context_new(pa_mainloop_get_api(mainloop.get()), "tandrel-cli doctor"));
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    const auto contextSettled = [&] {
        const pa_context_state_t state = pa_context_get_state(context.get());
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!iterateUntil(mainloop.get(), deadline, contextSettled) ||
        pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
        return false;
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    std::unique_ptr<pa_stream, StreamRelease> stream(pa_stream_new(context.get(), "doctor probe", &spec, nullptr));
    if (!stream || pa_stream_connect_record(stream.get(), nullptr, nullptr, PA_STREAM_START_CORKED) < 0) {
        return false;
    }
    const auto streamSettled = [&] {
        const pa_stream_state_t state = pa_stream_get_state(stream.get());
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    return iterateUntil(mainloop.get(), deadline, streamSettled) && pa_stream_get_state(stream.get()) == PA_STREAM_READY;
}

}  // namespace tandrel
