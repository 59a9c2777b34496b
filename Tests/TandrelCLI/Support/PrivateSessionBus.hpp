#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace tandrel::testing {

// A D-Bus session bus of one test's own (a dbus-daemon child), so that signals of tests running
// in parallel never reach each other. While it lives, DBUS_SESSION_BUS_ADDRESS of this process
// names it; the previous value comes back when it goes.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }

private:
    pid_t daemon_ = 0;
    std::string address_;
    std::optional<std::string> previousAddress_;
};

}  // namespace tandrel::testing
