#pragma once

#include <pulse/pulseaudio.h>

// The handling of libpulse objects shared by the connections with and without a thread of their own.
namespace tandrel::platform {

// A context or stream has settled once it left its transitional states: ready, or failed.
inline bool isSettled(pa_context* context) {
    const pa_context_state_t state = pa_context_get_state(context);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}
inline bool isSettled(pa_stream* stream) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

inline void release(pa_context* context) {
    pa_context_disconnect(context);
    pa_context_unref(context);
}
inline void release(pa_stream* stream) {
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

// Waits, through `wait(finished)`, for a server operation to end; cancels it when the wait gave
// up, so its callback never runs after this returns. Whether it ended.
template <typename Wait>
bool finishOperation(pa_operation* operation, Wait wait) {
    const bool finished = wait([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!finished) {
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    return finished;
}

}  // namespace tandrel::platform
