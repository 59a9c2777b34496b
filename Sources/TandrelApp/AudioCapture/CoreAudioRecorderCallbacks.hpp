#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

namespace tandrel {

// The two closures through which a system-audio recorder reports samples and a committed start.
// Setters replace a closure under the lock; readers copy it under the lock and call the copy after
// releasing it. Any thread.
class CoreAudioRecorderCallbacks {
public:
    using PCMSamples = std::function<void(std::span<const std::int16_t>)>;
    using CaptureCommitted = std::function<void()>;

    void setOnPCMSamples(PCMSamples callback) {
        std::lock_guard guard(lock_);
        onPCMSamples_ = std::move(callback);
    }
    void setOnCaptureCommitted(CaptureCommitted callback) {
        std::lock_guard guard(lock_);
        onCaptureCommitted_ = std::move(callback);
    }
    PCMSamples onPCMSamples() const {
        std::lock_guard guard(lock_);
        return onPCMSamples_;
    }
    CaptureCommitted onCaptureCommitted() const {
        std::lock_guard guard(lock_);
        return onCaptureCommitted_;
    }

private:
    mutable std::mutex lock_;
    PCMSamples onPCMSamples_;
    CaptureCommitted onCaptureCommitted_;
};

}  // namespace tandrel
