#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <string>
#include <thread>

#include "Platform/Sound/SoundServerObjects.hpp"

namespace tandrel::platform {

// A connection to the sound server whose callbacks run on a main loop thread of its own. The
// owner takes the main loop lock (Lock) around every call on the context or its streams, and
// stops the thread (stopThread) before it frees anything a callback reaches.
class ThreadedSoundServerConnection {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    enum class Outcome {
        ready,
        mainloopNotCreated,
        contextNotCreated,
        mainloopNotStarted,
        connectFailed,  // pa_context_connect refused at once; context() tells why
        timedOut,
        notReady,  // the context failed or was refused; context() tells why
    };

    ThreadedSoundServerConnection() = default;
    ~ThreadedSoundServerConnection();
    ThreadedSoundServerConnection(const ThreadedSoundServerConnection&) = delete;
    ThreadedSoundServerConnection& operator=(const ThreadedSoundServerConnection&) = delete;

    // Creates the main loop (its thread named `threadName`) and context, starts the thread and
    // waits until the context is ready or `deadline`. Never starts a sound server. Call once.
    Outcome connect(const std::string& clientName, const char* threadName, Deadline deadline);
    // Joins the main loop thread; no callback runs after it returns. Safe to call again.
    void stopThread() noexcept;

    pa_threaded_mainloop* mainloop() const noexcept { return mainloop_; }
    pa_context* context() const noexcept { return context_; }
    bool isLoopThread() const noexcept { return pa_threaded_mainloop_in_thread(mainloop_) != 0; }

    // Holds the main loop lock for a scope.
    class Lock {
    public:
        explicit Lock(const ThreadedSoundServerConnection& connection) : mainloop_(connection.mainloop_) {
            pa_threaded_mainloop_lock(mainloop_);
        }
        ~Lock() { pa_threaded_mainloop_unlock(mainloop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mainloop_;
    };

    // With the lock held: lets the loop run until `settled` or the deadline; whether it settled.
    template <typename Settled>
    bool waitLocked(Deadline deadline, Settled settled) {
        while (!settled()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            pa_threaded_mainloop_unlock(mainloop_);
            std::this_thread::sleep_for(settlePollInterval);
            pa_threaded_mainloop_lock(mainloop_);
        }
        return true;
    }

private:
    static constexpr auto settlePollInterval = std::chrono::milliseconds(2);
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace tandrel::platform
