#pragma once

#include <chrono>

namespace tandrel::platform {

// A wake-up one thread signals and another waits for, backed by a non-blocking eventfd.
// signal() is a single write: safe on a sound server callback thread (no lock, no allocation).
class WakeEvent {
public:
    WakeEvent() noexcept;  // check valid(); creationError() holds the errno when it is not
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool valid() const noexcept { return descriptor_ >= 0; }
    int creationError() const noexcept { return creationError_; }

    void signal() noexcept;
    // Whether a signal arrived before `timeout`; a negative timeout waits without end.
    // Leaves the signal set: clear() resets it.
    bool wait(std::chrono::milliseconds timeout) noexcept;
    void clear() noexcept;

private:
    int descriptor_ = -1;
    int creationError_ = 0;
};

}  // namespace tandrel::platform
