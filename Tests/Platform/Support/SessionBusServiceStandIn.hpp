#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <thread>

namespace tandrel::platform {

// A service of the test's own on the private session bus: one object with the methods of
// `vtable`, under its well-known name, answered on a thread of its own until destroyed.
class SessionBusServiceStandIn {
public:
    // False when no session bus can be reached or the name is taken.
    bool start(const char* name, const char* path, const char* interfaceName, const sd_bus_vtable* vtable, void* userData)
    {
        if (sd_bus_open_user(&bus_) < 0 || sd_bus_add_object_vtable(bus_, &slot_, path, interfaceName, vtable, userData) < 0 ||
            sd_bus_request_name(bus_, name, 0) < 0) {
            return false;
        }
        thread_ = std::thread([this] {
            while (!stopping_) {
                const int processed = sd_bus_process(bus_, nullptr);
                if (processed < 0) {
                    return;
                }
                if (processed == 0) {
                    sd_bus_wait(bus_, 20'000);
                }
            }
        });
        return true;
    }

    ~SessionBusServiceStandIn()
    {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
    }

private:
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace tandrel::platform
