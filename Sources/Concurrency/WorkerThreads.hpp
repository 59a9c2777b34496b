#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tandrel::detail {

// A FIFO of jobs run by a fixed set of threads. On destruction the threads finish every
// job already queued, then stop; later posts are dropped. Destroyed by one of its own jobs
// (whose owner let go of the last reference from there), it cannot wait for that job: it
// drops the jobs still queued and lets that thread end on its own once the job returns.
// A dropped job is destroyed unrun, on the thread that dropped it.
class WorkerThreads {
public:
    explicit WorkerThreads(std::size_t threadCount);
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    void post(std::function<void()> work);

    // True on one of these threads.
    bool isCurrent() const;

private:
    // Outlives the object for a thread that is let go rather than joined.
    struct Shared {
        std::mutex mutex;
        std::condition_variable posted;
        std::deque<std::function<void()>> queue;
        bool stopping = false;
    };

    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::vector<std::thread> threads_;
};

}  // namespace tandrel::detail
