#include "Platform/Bus/BusDispatchThread.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "Platform/SystemError.hpp"

namespace tandrel::platform {

namespace {

std::uint64_t busMonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// The poll time-out in milliseconds until the bus's own deadline (a pending method call's
// time-out or an authentication step): -1 without one, rounded up so that the wake-up is never
// early and never spins.
int busPollTimeoutMilliseconds(sd_bus* bus) {
    std::uint64_t deadline = 0;
    if (sd_bus_get_timeout(bus, &deadline) < 0 || deadline == std::numeric_limits<std::uint64_t>::max()) {
        return -1;
    }
    const std::uint64_t now = busMonotonicMicroseconds();
    if (deadline <= now) {
        return 0;
    }
    const std::uint64_t milliseconds = (deadline - now + 999) / 1000;
    return milliseconds > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(milliseconds);
}

}  // namespace

BusDispatchThread::BusDispatchThread(sd_bus* bus, ConnectionFailure onFailure)
    : bus_(bus), onFailure_(std::move(onFailure)) {
    stopEvent_ = eventfd(0, EFD_CLOEXEC);
    if (stopEvent_ < 0) {
        throw SystemError(errno, "Could not create the session bus dispatcher's stop event");
    }
    thread_ = std::thread([this] { dispatchUntilStopped(); });
}

BusDispatchThread::~BusDispatchThread() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stopEvent_, &one, sizeof one);
    thread_.join();
    close(stopEvent_);
}

void BusDispatchThread::dispatchUntilStopped() {
    const auto fail = [this](int errorNumber) {
        if (onFailure_) {
            onFailure_(errorNumber);
        }
    };
    while (true) {
        int processed;
        while ((processed = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (processed < 0) {
            fail(-processed);
            return;
        }
        pollfd descriptors[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                                 {stopEvent_, POLLIN, 0}};
        if (poll(descriptors, 2, busPollTimeoutMilliseconds(bus_)) < 0 && errno != EINTR) {
            fail(errno);
            return;
        }
        if (descriptors[1].revents != 0) {
            return;
        }
    }
}

}  // namespace tandrel::platform
