#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tandrel::detail {

// A FIFO of jobs run by a fixed set of threads. On destruction the threads finish every
// job already queued, then stop; later posts are dropped.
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
    void run();

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tandrel::detail
