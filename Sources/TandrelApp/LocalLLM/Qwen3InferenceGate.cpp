#include "TandrelApp/LocalLLM/Qwen3InferenceGate.hpp"

#include <cstdio>

#include "Concurrency/AsyncGateError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

std::string durationDescription(Clock::Duration duration)
{
    const double seconds = std::chrono::duration<double>(duration).count();
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", seconds);
    std::string rendered = text;
    if (rendered.find_first_of(".e") == std::string::npos) {
        rendered += ".0";
    }
    return rendered + " seconds";
}

Qwen3InferenceGateTimedOutError::Qwen3InferenceGateTimedOutError(Clock::Duration waited, std::size_t queueDepth)
    : Error(kDomain, 1,
            "Qwen3 inference gate wait timed out after " + durationDescription(waited) + " (queue depth " +
                std::to_string(queueDepth) + ") \u2014 a prior generation may be stuck holding it."),
      waited_(waited),
      queueDepth_(queueDepth)
{
}

Qwen3InferenceGate::Qwen3InferenceGate(Clock& clock) : gate_(clock) {}

Task<void> Qwen3InferenceGate::acquire(Clock::Duration timeout)
{
    checkCancellation();
    AsyncGate::Permit permit{};
    try {
        permit = co_await gate_.acquire(timeout);
    } catch (const AsyncGateError& error) {
        if (error.errorCase() != AsyncGateError::Case::timedOut) {
            throw;
        }
        Log::app().publicError("qwen3inferencegate_acquire_timed_out_after");
        throw TimedOutError(timeout, error.queueDepth());
    }
    std::lock_guard lock(mutex_);
    holder_ = permit;
}

void Qwen3InferenceGate::release()
{
    std::optional<AsyncGate::Permit> permit;
    {
        std::lock_guard lock(mutex_);
        permit.swap(holder_);
    }
    if (permit) {
        gate_.release(*permit);
    }
}

}  // namespace tandrel
