#include "Platform/Sound/ThreadedSoundServerConnection.hpp"

namespace tandrel::platform {

ThreadedSoundServerConnection::~ThreadedSoundServerConnection() {
    // The thread stops first, so no callback runs while the objects go.
    stopThread();
    if (context_ != nullptr) {
        release(context_);
    }
    if (mainloop_ != nullptr) {
        pa_threaded_mainloop_free(mainloop_);
    }
}

void ThreadedSoundServerConnection::stopThread() noexcept {
    if (mainloop_ != nullptr) {
        pa_threaded_mainloop_stop(mainloop_);
    }
}

ThreadedSoundServerConnection::Outcome ThreadedSoundServerConnection::connect(const std::string& clientName,
                                                                              const char* threadName,
                                                                              Deadline deadline) {
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) {
        return Outcome::mainloopNotCreated;
    }
    pa_threaded_mainloop_set_name(mainloop_, threadName);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), clientName.c_str());
    if (context_ == nullptr) {
        return Outcome::contextNotCreated;
    }
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        return Outcome::mainloopNotStarted;
    }
    Lock lock(*this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return Outcome::connectFailed;
    }
    if (!waitLocked(deadline, [this] { return isSettled(context_); })) {
        return Outcome::timedOut;
    }
    return pa_context_get_state(context_) == PA_CONTEXT_READY ? Outcome::ready : Outcome::notReady;
}

}  // namespace tandrel::platform
