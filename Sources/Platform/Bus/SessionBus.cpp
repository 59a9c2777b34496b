#include "Platform/Bus/SessionBus.hpp"

#include <systemd/sd-bus.h>

#include <optional>

#include "Platform/Bus/BusDispatchThread.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel::platform {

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
    Handler handler;
    FailureReporter onFailure;
    std::optional<BusDispatchThread> dispatcher;

    ~State() {
        dispatcher.reset();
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
    state_->dispatcher.emplace(state_->bus, [state = state_.get()](int errorNumber) noexcept {
        state->report({Failure::Kind::connectionFailed, errorNumber});
    });
}

SessionBusSubscription::~SessionBusSubscription() = default;

}  // namespace tandrel::platform
