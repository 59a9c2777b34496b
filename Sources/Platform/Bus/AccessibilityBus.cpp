#include "Platform/Bus/AccessibilityBus.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>

namespace tandrel::platform {

namespace {

struct BusCall {
    sd_bus* bus = nullptr;
    sd_bus_message* request = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;

    ~BusCall() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(request);
        sd_bus_flush_close_unref(bus);
    }
};

std::uint64_t microseconds(std::chrono::milliseconds timeout) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
}

}  // namespace

std::string accessibilityBusAddress(std::chrono::milliseconds timeout) {
    BusCall call;
    if (sd_bus_open_user(&call.bus) < 0 ||
        sd_bus_message_new_method_call(call.bus, &call.request, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                       "GetAddress") < 0 ||
        sd_bus_message_set_auto_start(call.request, 0) < 0 ||
        sd_bus_call(call.bus, call.request, microseconds(timeout), &call.error, &call.reply) < 0) {
        return {};
    }
    const char* address = nullptr;
    if (sd_bus_message_read(call.reply, "s", &address) < 0 || address == nullptr) {
        return {};
    }
    return address;
}

bool accessibilityBusAnswers(std::chrono::milliseconds timeout) {
    const std::string address = accessibilityBusAddress(timeout);
    if (address.empty()) {
        return false;
    }
    BusCall call;
    if (sd_bus_new(&call.bus) < 0 || sd_bus_set_address(call.bus, address.c_str()) < 0 ||
        sd_bus_set_bus_client(call.bus, 1) < 0 || sd_bus_set_method_call_timeout(call.bus, microseconds(timeout)) < 0 ||
        sd_bus_start(call.bus) < 0) {
        return false;
    }
    return sd_bus_call_method(call.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                              &call.error, &call.reply, "") >= 0;
}

bool assistiveTechnologiesEnabled(std::chrono::milliseconds timeout) {
    BusCall call;
    if (sd_bus_open_user(&call.bus) < 0 ||
        sd_bus_message_new_method_call(call.bus, &call.request, "org.a11y.Bus", "/org/a11y/bus",
                                       "org.freedesktop.DBus.Properties", "Get") < 0 ||
        sd_bus_message_append(call.request, "ss", "org.a11y.Status", "IsEnabled") < 0 ||
        sd_bus_message_set_auto_start(call.request, 0) < 0 ||
        sd_bus_call(call.bus, call.request, microseconds(timeout), &call.error, &call.reply) < 0 ||
        sd_bus_message_enter_container(call.reply, 'v', "b") < 0) {
        return false;
    }
    int enabled = 0;
    return sd_bus_message_read(call.reply, "b", &enabled) >= 0 && enabled != 0;
}

bool enableAssistiveTechnologies(std::chrono::milliseconds timeout) {
    BusCall call;
    if (sd_bus_open_user(&call.bus) < 0 ||
        sd_bus_message_new_method_call(call.bus, &call.request, "org.a11y.Bus", "/org/a11y/bus",
                                       "org.freedesktop.DBus.Properties", "Set") < 0 ||
        sd_bus_message_append(call.request, "ssv", "org.a11y.Status", "IsEnabled", "b", 1) < 0) {
        return false;
    }
    return sd_bus_call(call.bus, call.request, microseconds(timeout), &call.error, &call.reply) >= 0;
}

}  // namespace tandrel::platform
