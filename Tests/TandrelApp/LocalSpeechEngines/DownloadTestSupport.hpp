#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Concurrency/ManualClock.hpp"
#include "Platform/Files/ScratchFolder.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadUtils.hpp"

namespace tandrel::testing {

// A manual clock that remembers every delay a sleeper asked for.
class RecordingClock final : public Clock {
public:
    WallTime wallNow() const override { return inner.wallNow(); }
    MonotonicTime monotonicNow() const override { return inner.monotonicNow(); }
    TimerId scheduleAfter(Duration delay, std::function<void()> fire) override {
        {
            std::lock_guard guard(mutex_);
            delays_.push_back(delay);
        }
        return inner.scheduleAfter(delay, std::move(fire));
    }
    void cancelTimer(TimerId timer) override { inner.cancelTimer(timer); }
    std::vector<Duration> delays() const {
        std::lock_guard guard(mutex_);
        return delays_;
    }
    ManualClock inner;

private:
    mutable std::mutex mutex_;
    std::vector<Duration> delays_;
};

// A download's surroundings: a private temporary folder, a destination folder and a clock
// whose sleeps pass at once.
struct DownloadBench {
    ScratchFolder scratch;
    RecordingClock clock;
    std::filesystem::path temporary = scratch / "tmp";
    std::filesystem::path models = scratch / "models";

    DownloadBench() {
        std::filesystem::create_directories(temporary);
        std::filesystem::create_directories(models);
    }
    DownloadEnvironment environment() { return {&clock, temporary}; }

    // Runs `work` on a thread, letting each of its back-off sleeps elapse, and answers its error.
    std::exception_ptr run(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::exception_ptr failure;
        std::thread worker([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        });
        while (!done) {
            if (clock.inner.pendingTimerCount() > 0) {
                clock.inner.advance(clock.delays().back());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        worker.join();
        return failure;
    }

    std::size_t temporaryFileCount() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(temporary),
                                                      std::filesystem::directory_iterator()));
    }
};

inline std::string describeFailure(const std::exception_ptr& failure) {
    if (!failure) {
        return "no failure";
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    }
}

}  // namespace tandrel::testing
