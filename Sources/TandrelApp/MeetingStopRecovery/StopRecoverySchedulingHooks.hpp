#pragma once

#include <functional>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// The time and the waiting that stop-job recovery schedules with.
struct StopRecoverySchedulingHooks {
    std::function<Date()> now;
    // Waits that many seconds on the monotonic clock; fails with CancellationError when the
    // waiting task is cancelled.
    std::function<Task<void>(double seconds)> sleep;
    std::function<Task<void>()> beforePass;
    std::function<void()> didFinishPass;
    std::function<void()> didFireLeaseRetry;

    // The clock's wall time and timers; nothing before or after a pass.
    static StopRecoverySchedulingHooks standard(Clock& clock);
};

}  // namespace tandrel
