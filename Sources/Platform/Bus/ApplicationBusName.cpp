#include "Platform/Bus/ApplicationBusName.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <optional>

#include "Platform/Bus/BusDispatchThread.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel::platform {

namespace {

constexpr const char* applicationInterface = "org.freedesktop.Application";

}  // namespace

std::string applicationObjectPath(std::string_view busName) {
    std::string path = "/";
    for (const char character : busName) {
        path += character == '.' ? '/' : character;
    }
    return path;
}

struct ApplicationBusName::State {
    sd_bus* bus = nullptr;
    sd_bus_slot* object = nullptr;
    ActivateHandler onActivate;
    std::optional<BusDispatchThread> dispatcher;

    ~State() {
        dispatcher.reset();
        sd_bus_slot_unref(object);
        sd_bus_flush_close_unref(bus);
    }

    // Activate(a{sv} platform_data): the startup notification id it may carry is not used.
    static int onActivateCall(sd_bus_message* message, void* userData, sd_bus_error*) noexcept {
        auto* state = static_cast<State*>(userData);
        try {
            state->onActivate();
        } catch (...) {
        }
        return sd_bus_reply_method_return(message, "");
    }
};

ApplicationBusName::ApplicationBusName(std::unique_ptr<State> state) : state_(std::move(state)) {}

ApplicationBusName::~ApplicationBusName() = default;

std::unique_ptr<ApplicationBusName> ApplicationBusName::claim(const std::string& busName, ActivateHandler onActivate) {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Activate", "a{sv}", "", &State::onActivateCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    auto state = std::make_unique<State>();
    state->onActivate = std::move(onActivate);
    int result = sd_bus_open_user(&state->bus);
    if (result < 0) {
        throw SystemError(-result, "Could not connect to the D-Bus session bus");
    }
    const std::string path = applicationObjectPath(busName);
    // The object is there before the name, so that no caller finds the name without it.
    result = sd_bus_add_object_vtable(state->bus, &state->object, path.c_str(), applicationInterface, vtable, state.get());
    if (result < 0) {
        throw SystemError(-result, "Could not serve " + std::string(applicationInterface) + " at " + path);
    }
    result = sd_bus_request_name(state->bus, busName.c_str(), 0);
    if (result == -EEXIST) {
        return nullptr;
    }
    if (result < 0) {
        throw SystemError(-result, "Could not own the name " + busName + " on the D-Bus session bus");
    }
    state->dispatcher.emplace(state->bus, nullptr);
    return std::unique_ptr<ApplicationBusName>(new ApplicationBusName(std::move(state)));
}

void activateApplication(const std::string& busName) {
    sd_bus* bus = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int result = sd_bus_open_user(&bus);
    if (result >= 0) {
        result = sd_bus_call_method(bus, busName.c_str(), applicationObjectPath(busName).c_str(), applicationInterface,
                                    "Activate", &error, nullptr, "a{sv}", 0);
    }
    const std::string detail = sd_bus_error_is_set(&error) ? std::string(": ") + error.message : std::string();
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    if (result < 0) {
        throw SystemError(-result, "Could not activate " + busName + " on the D-Bus session bus" + detail);
    }
}

}  // namespace tandrel::platform
