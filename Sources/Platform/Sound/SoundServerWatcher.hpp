#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tandrel::platform {

// Tells its owner when the sound server's devices or defaults change (a headset plugged in, the
// default input or output switched, a port changed). The server's main loop thread only marks
// the change and wakes a thread of the watcher, which calls `onChange`; changes that arrive close
// together may come as one call. A watcher that loses its server calls nothing more.
class SoundServerWatcher {
public:
    // What counts as a change: the devices and defaults only, or also every application stream
    // that starts, stops, pauses or moves (who records and who plays).
    enum class Scope { devices, devicesAndStreams };

    // Connects and subscribes; nullptr when no sound server answers within a few seconds.
    static std::unique_ptr<SoundServerWatcher> start(const std::string& clientName, std::function<void()> onChange,
                                                     Scope scope = Scope::devices);
    ~SoundServerWatcher();  // stops both threads; no call follows
    SoundServerWatcher(const SoundServerWatcher&) = delete;
    SoundServerWatcher& operator=(const SoundServerWatcher&) = delete;

private:
    struct State;
    explicit SoundServerWatcher(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tandrel::platform
