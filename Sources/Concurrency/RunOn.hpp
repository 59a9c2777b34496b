#pragma once

#include <type_traits>

#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"

namespace tandrel {

// Awaited from a task: runs `work` on `executor` and hands its result (or its exception) back; the
// awaiting task resumes on its own executor. The hop that replaces blocking on another queue.
template <class Work>
Task<std::invoke_result_t<Work&>> runOn(Executor& executor, Work work)
{
    co_await executor.schedule();
    co_return work();
}

}  // namespace tandrel
