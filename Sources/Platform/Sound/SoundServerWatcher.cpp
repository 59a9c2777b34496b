#include "Platform/Sound/SoundServerWatcher.hpp"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/Sound/ThreadedSoundServerConnection.hpp"
#include "Platform/Sound/WakeEvent.hpp"

namespace tandrel::platform {

struct SoundServerWatcher::State {
    ~State() {
        connection.stopThread();
        ending.store(true);
        wakeUp.signal();
        if (dispatcher.joinable()) {
            dispatcher.join();
        }
    }

    // Called on the main loop thread for every subscribed event: marks it and wakes the dispatcher.
    static void onEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* userdata) {
        static_cast<State*>(userdata)->wakeUp.signal();
    }

    // The dispatcher thread: one onChange per wake-up.
    void dispatch() {
        while (!ending.load()) {
            if (!wakeUp.wait(std::chrono::milliseconds(-1))) {
                continue;
            }
            wakeUp.clear();
            if (!ending.load() && onChange) {
                onChange();
            }
        }
    }

    std::function<void()> onChange;
    // Declared in this order so that the main loop thread is gone before the wake-up.
    WakeEvent wakeUp;
    ThreadedSoundServerConnection connection;
    std::atomic<bool> ending{false};
    std::thread dispatcher;
};

SoundServerWatcher::SoundServerWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

SoundServerWatcher::~SoundServerWatcher() = default;

std::unique_ptr<SoundServerWatcher> SoundServerWatcher::start(const std::string& clientName,
                                                              std::function<void()> onChange, Scope scope) {
    auto state = std::make_unique<State>();
    state->onChange = std::move(onChange);
    if (!state->wakeUp.valid()) {
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    if (state->connection.connect(clientName, "sound-watch", deadline) !=
        ThreadedSoundServerConnection::Outcome::ready) {
        return nullptr;
    }
    {
        ThreadedSoundServerConnection::Lock lock(state->connection);
        pa_context* context = state->connection.context();
        pa_context_set_subscribe_callback(context, &State::onEvent, state.get());
        unsigned mask = PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                        PA_SUBSCRIPTION_MASK_CARD;
        if (scope == Scope::devicesAndStreams) {
            mask |= PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT;
        }
        pa_operation* operation = pa_context_subscribe(context, static_cast<pa_subscription_mask_t>(mask), nullptr, nullptr);
        if (operation == nullptr) {
            return nullptr;
        }
        pa_operation_unref(operation);
    }
    State* raw = state.get();
    state->dispatcher = std::thread([raw] { raw->dispatch(); });
    return std::unique_ptr<SoundServerWatcher>(new SoundServerWatcher(std::move(state)));
}

}  // namespace tandrel::platform
