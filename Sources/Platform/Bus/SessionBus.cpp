#include "Platform/Bus/SessionBus.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <thread>

#include "Platform/SystemError.hpp"

namespace tandrel::platform {

namespace {

std::uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// The poll time-out in milliseconds until the bus's own deadline (a pending method call's
// time-out or an authentication step): -1 without one, rounded up so that the wake-up is never
// early and never spins.
int pollTimeoutMilliseconds(sd_bus* bus) {
    std::uint64_t deadline = 0;
    if (sd_bus_get_timeout(bus, &deadline) < 0 || deadline == std::numeric_limits<std::uint64_t>::max()) {
        return -1;
    }
    const std::uint64_t now = monotonicMicroseconds();
    if (deadline <= now) {
        return 0;
    }
    const std::uint64_t milliseconds = (deadline - now + 999) / 1000;
    return milliseconds > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(milliseconds);
}

}  // namespace

void emitSessionBusSignal(const SessionBusSignal& signal) {
    sd_bus* bus = nullptr;
    int result = sd_bus_open_user(&bus);
    if (result >= 0) {
        result = sd_bus_emit_signal(bus, signal.path.c_str(), signal.interfaceName.c_str(), signal.member.c_str(),
                                    nullptr);
    }
    if (result >= 0) {
        result = sd_bus_flush(bus);
    }
    sd_bus_flush_close_unref(bus);
    if (result < 0) {
        throw SystemError(-result, "Could not send " + signal.interfaceName + "." + signal.member +
                                       " on the D-Bus session bus");
    }
}

struct SessionBusSubscription::State {
    sd_bus* bus = nullptr;
    int stopEvent = -1;
    Handler handler;
    FailureReporter onFailure;
    std::thread dispatcher;

    ~State() {
        if (stopEvent >= 0) {
            close(stopEvent);
        }
        sd_bus_flush_close_unref(bus);
    }

    void report(const Failure& failure) noexcept {
        if (!onFailure) {
            return;
        }
        try {
            onFailure(failure);
        } catch (...) {
        }
    }

    // The C boundary: nothing may unwind through sd-bus.
    static int onSignal(sd_bus_message*, void* userData, sd_bus_error*) noexcept {
        auto* state = static_cast<State*>(userData);
        try {
            state->handler();
        } catch (...) {
            state->report({Failure::Kind::handlerThrew});
        }
        return 0;
    }

    void dispatchUntilStopped() {
        while (true) {
            int processed;
            while ((processed = sd_bus_process(bus, nullptr)) > 0) {
            }
            if (processed < 0) {
                report({Failure::Kind::connectionFailed, -processed});
                return;
            }
            pollfd descriptors[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                                     {stopEvent, POLLIN, 0}};
            if (poll(descriptors, 2, pollTimeoutMilliseconds(bus)) < 0 && errno != EINTR) {
                report({Failure::Kind::connectionFailed, errno});
                return;
            }
            if (descriptors[1].revents != 0) {
                return;
            }
        }
    }
};

SessionBusSubscription::SessionBusSubscription(SessionBusSignal signal, Handler handler, FailureReporter onFailure)
    : state_(std::make_unique<State>()) {
    state_->handler = std::move(handler);
    state_->onFailure = std::move(onFailure);
    int result = sd_bus_open_user(&state_->bus);
    if (result < 0) {
        throw SystemError(-result, "Could not connect to the D-Bus session bus");
    }
    const std::string match = "type='signal',path='" + signal.path + "',interface='" + signal.interfaceName +
                              "',member='" + signal.member + "'";
    result = sd_bus_add_match(state_->bus, nullptr, match.c_str(), &State::onSignal, state_.get());
    if (result < 0) {
        throw SystemError(-result, "Could not observe " + signal.interfaceName + "." + signal.member);
    }
    state_->stopEvent = eventfd(0, EFD_CLOEXEC);
    if (state_->stopEvent < 0) {
        throw SystemError(errno, "Could not create the subscription's stop event");
    }
    state_->dispatcher = std::thread([state = state_.get()] { state->dispatchUntilStopped(); });
}

SessionBusSubscription::~SessionBusSubscription() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(state_->stopEvent, &one, sizeof one);
    state_->dispatcher.join();
}

}  // namespace tandrel::platform
