#include "Platform/Sound/SoundServerWatcher.hpp"

#include <poll.h>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tandrel::platform {

struct SoundServerWatcher::State {
    ~State() {
        if (mainloop != nullptr) {
            pa_threaded_mainloop_stop(mainloop);
        }
        ending.store(true);
        wake();
        if (dispatcher.joinable()) {
            dispatcher.join();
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
        [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor, &one, sizeof one);
    }

    // Called on the main loop thread for every subscribed event: marks it and wakes the dispatcher.
    static void onEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* userdata) {
        static_cast<State*>(userdata)->wake();
    }

    // The dispatcher thread: one onChange per wake-up.
    void dispatch() {
        while (!ending.load()) {
            pollfd descriptor{wakeDescriptor, POLLIN, 0};
            if (::poll(&descriptor, 1, -1) <= 0) {
                continue;
            }
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t cleared = ::read(wakeDescriptor, &count, sizeof count);
            if (!ending.load() && onChange) {
                onChange();
            }
        }
    }

    std::function<void()> onChange;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    int wakeDescriptor = -1;
    std::atomic<bool> ending{false};
    std::thread dispatcher;
};

SoundServerWatcher::SoundServerWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

SoundServerWatcher::~SoundServerWatcher() = default;

std::unique_ptr<SoundServerWatcher> SoundServerWatcher::start(const std::string& clientName,
                                                              std::function<void()> onChange) {
    auto state = std::make_unique<State>();
    state->onChange = std::move(onChange);
    state->wakeDescriptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    state->mainloop = pa_threaded_mainloop_new();
    if (state->wakeDescriptor < 0 || state->mainloop == nullptr) {
        return nullptr;
    }
    pa_threaded_mainloop_set_name(state->mainloop, "sound-watch");
    state->context = pa_context_new(pa_threaded_mainloop_get_api(state->mainloop), clientName.c_str());
    if (state->context == nullptr || pa_threaded_mainloop_start(state->mainloop) < 0) {
        return nullptr;
    }
    pa_threaded_mainloop_lock(state->mainloop);
    bool ready = pa_context_connect(state->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ready && pa_context_get_state(state->context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(state->context)) || std::chrono::steady_clock::now() >= deadline) {
            ready = false;
            break;
        }
        pa_threaded_mainloop_unlock(state->mainloop);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pa_threaded_mainloop_lock(state->mainloop);
    }
    if (ready) {
        pa_context_set_subscribe_callback(state->context, &State::onEvent, state.get());
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                                              PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_CARD);
        if (pa_operation* operation = pa_context_subscribe(state->context, mask, nullptr, nullptr)) {
            pa_operation_unref(operation);
        } else {
            ready = false;
        }
    }
    pa_threaded_mainloop_unlock(state->mainloop);
    if (!ready) {
        return nullptr;
    }
    State* raw = state.get();
    state->dispatcher = std::thread([raw] { raw->dispatch(); });
    return std::unique_ptr<SoundServerWatcher>(new SoundServerWatcher(std::move(state)));
}

}  // namespace tandrel::platform
