#include "Concurrency/AsyncGateError.hpp"

#include <sstream>

namespace tandrel {

AsyncGateError::AsyncGateError(Case errorCase, std::string description, std::chrono::nanoseconds waited, std::size_t queueDepth)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)), waited_(waited), queueDepth_(queueDepth)
{
}

AsyncGateError AsyncGateError::shutdown()
{
    return {Case::shutdown, "The work is shutting down and accepts no new requests.", {}, 0};
}

AsyncGateError AsyncGateError::timedOut(std::chrono::nanoseconds waited, std::size_t queueDepth)
{
    std::ostringstream description;
    description << "The wait for earlier work timed out after "
                << std::chrono::duration<double>(waited).count() << " seconds (queue depth " << queueDepth
                << "); the earlier work may be stuck.";
    return {Case::timedOut, description.str(), waited, queueDepth};
}

}  // namespace tandrel
