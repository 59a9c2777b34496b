#include "Concurrency/TaskCancellation.hpp"

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskState.hpp"

namespace tandrel {

std::stop_token currentStopToken()
{
    const auto* task = detail::TaskState::current();
    return task ? task->stopToken() : std::stop_token{};
}

bool isCancelled() { return currentStopToken().stop_requested(); }

void checkCancellation()
{
    if (isCancelled()) {
        throw CancellationError();
    }
}

}  // namespace tandrel
