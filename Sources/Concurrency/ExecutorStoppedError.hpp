#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// What awaiting a task yields when its executor stopped before the task could go on: the
// executor dropped the task's resumption (it was shutting down, or was destroyed with the
// resumption still queued), so the task ended where it was suspended.
class ExecutorStoppedError : public Error {
public:
    static constexpr const char* kDomain = "Tandrel.Concurrency";
    static constexpr std::int64_t kCode = 5;

    ExecutorStoppedError()
        : Error(kDomain, kCode, "The work stopped because the queue or thread it was running on shut down first.")
    {
    }
};

}  // namespace tandrel
