#pragma once

#include <cstddef>
#include <functional>

#include "Concurrency/Executor.hpp"
#include "Concurrency/WorkerThreads.hpp"

namespace tandrel {

// A pool of threads for work that must not hold up the main thread or a serial queue
// (file work, hashing, detached tasks). Jobs may run in parallel. Thread-safe.
class BackgroundPool final : public Executor {
public:
    explicit BackgroundPool(std::size_t threadCount);

    // The process's pool: one thread per core, at least two.
    static BackgroundPool& shared();

    void post(std::function<void()> work) override { workers_.post(std::move(work)); }
    bool isCurrent() const override { return workers_.isCurrent(); }

private:
    detail::WorkerThreads workers_;
};

}  // namespace tandrel
