#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "Concurrency/Task.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Support/LoopbackTestClient.hpp"

namespace tandrel::testing {

// Starts the task on the manual main executor; pump the executor to let it run.
template <class T>
std::shared_ptr<Outcome<T>> launch(ManualExecutor& executor, Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    captureInto(std::move(task), outcome).startDetached(executor);
    return outcome;
}

// Pumps until the condition holds, failing the test after a generous bound instead of hanging.
inline bool pumpUntil(ManualExecutor& executor, const std::function<bool()>& condition,
                      std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (!executor.runOne()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

// The stand-in for the user's browser: follows the authorisation address, redirects included, on a
// thread of its own, and keeps the page it ends on.
class FollowingBrowser {
public:
    ~FollowingBrowser() {
        for (std::thread& visit : visits_) {
            visit.join();
        }
    }
    void open(const std::string& url) {
        ++opened_;
        visits_.emplace_back([this, url] {
            platform::HttpRequest request(url);
            request.timeout = std::chrono::seconds(20);
            try {
                const platform::HttpExchange page = platform::HttpClient::send(request);
                std::lock_guard lock(mutex_);
                lastPage_ = page.body;
                lastStatus_ = page.response.statusCode;
            } catch (...) {
                std::lock_guard lock(mutex_);
                lastPage_ = "failed";
            }
            ++finished_;
        });
    }
    int opened() const { return opened_; }
    int finished() const { return finished_; }
    std::string lastPage() const {
        std::lock_guard lock(mutex_);
        return lastPage_;
    }
    long lastStatus() const {
        std::lock_guard lock(mutex_);
        return lastStatus_;
    }

private:
    std::vector<std::thread> visits_;
    std::atomic<int> opened_{0};
    std::atomic<int> finished_{0};
    mutable std::mutex mutex_;
    std::string lastPage_;
    long lastStatus_ = 0;
};

}  // namespace tandrel::testing
