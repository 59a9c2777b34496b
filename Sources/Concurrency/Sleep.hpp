#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Resumer.hpp"

namespace tandrel {

namespace detail {

class SleepAwaitable {
public:
    SleepAwaitable(Clock& clock, Clock::Duration duration, std::optional<std::stop_token> token);

    bool await_ready() const noexcept { return false; }
    bool await_suspend(const Resumer& resumer);
    void await_resume() const;

private:
    struct Wait;
    Clock& clock_;
    Clock::Duration duration_;
    std::optional<std::stop_token> token_;
    std::shared_ptr<Wait> wait_;
};

}  // namespace detail

// Inside a task: `co_await sleep(clock, duration)` suspends for `duration` on `clock`. When
// the token (by default the task's own) is cancelled first, the sleep ends at once with
// CancellationError.
detail::SleepAwaitable sleep(Clock& clock, Clock::Duration duration);
detail::SleepAwaitable sleep(Clock& clock, Clock::Duration duration, std::stop_token token);

// Outside a task (a worker thread that runs blocking work): blocks for `duration` on `clock`;
// a stop request on `token` ends the wait at once with CancellationError.
void sleepBlocking(Clock& clock, Clock::Duration duration, std::stop_token token);

}  // namespace tandrel
