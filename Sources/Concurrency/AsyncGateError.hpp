#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why an AsyncGate refused an acquisition: the gate is closing or closed, or the caller's
// time-out elapsed while it waited in the queue.
class AsyncGateError : public Error {
public:
    static constexpr const char* kDomain = "Tandrel.Concurrency";
    enum class Case : std::int64_t { shutdown = 3, timedOut = 4 };

    static AsyncGateError shutdown();

    // `queueDepth`: the caller's place in the queue when it began to wait, counting from 1.
    static AsyncGateError timedOut(std::chrono::nanoseconds waited, std::size_t queueDepth);

    Case errorCase() const noexcept { return static_cast<Case>(code()); }
    std::chrono::nanoseconds waited() const noexcept { return waited_; }
    std::size_t queueDepth() const noexcept { return queueDepth_; }

private:
    AsyncGateError(Case errorCase, std::string description, std::chrono::nanoseconds waited, std::size_t queueDepth);

    std::chrono::nanoseconds waited_;
    std::size_t queueDepth_;
};

}  // namespace tandrel
