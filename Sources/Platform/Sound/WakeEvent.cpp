#include "Platform/Sound/WakeEvent.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tandrel::platform {

WakeEvent::WakeEvent() noexcept : descriptor_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (descriptor_ < 0) {
        creationError_ = errno;
    }
}

WakeEvent::~WakeEvent() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void WakeEvent::signal() noexcept {
    const std::uint64_t one = 1;
    // Only fails when the counter is saturated, and then the waiter is woken anyway.
    [[maybe_unused]] const ssize_t written = ::write(descriptor_, &one, sizeof one);
}

bool WakeEvent::wait(std::chrono::milliseconds timeout) noexcept {
    pollfd descriptor{descriptor_, POLLIN, 0};
    return ::poll(&descriptor, 1, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count())) > 0;
}

void WakeEvent::clear() noexcept {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t cleared = ::read(descriptor_, &count, sizeof count);
}

}  // namespace tandrel::platform
