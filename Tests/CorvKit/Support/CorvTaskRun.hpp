#pragma once

#include <utility>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "Concurrency/Task.hpp"

namespace tandrel::testing {

// Runs a client call to its end on the background pool and hands back its result or rethrows.
template <class T>
T runCorv(Task<T> task)
{
    return blockingWait(std::move(task), BackgroundPool::shared());
}

}  // namespace tandrel::testing
