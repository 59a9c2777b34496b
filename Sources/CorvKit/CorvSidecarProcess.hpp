#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Continuation.hpp"
#include "Concurrency/Error.hpp"
#include "Concurrency/Task.hpp"
#include "CorvKit/CorvSidecarLaunch.hpp"
#include "Platform/Process/ChildProcess.hpp"

namespace tandrel {

class CorvSidecarProcessError : public Error {
public:
    static constexpr const char* kDomain = "CorvSidecarProcessError";
    enum class Kind { launchFailed, exitedDuringBoot, bootTimeout };

    static CorvSidecarProcessError launchFailed(std::string description);
    static CorvSidecarProcessError exitedDuringBoot(int exitCode);
    static CorvSidecarProcessError bootTimeout(Clock::Duration budget);

    Kind kind() const { return kind_; }

private:
    CorvSidecarProcessError(Kind kind, std::string description);
    Kind kind_;
};

// One run of the knowledge-base server as our child, leading its own process group: launched
// from a plan, its standard output read line by line (the last 20 kept) for the "LISTENING "
// line, its standard error read and dropped, its exit reported. Never restarted: a new launch
// needs a new object. The child gets our environment without the API keys the app reads, with
// `environment`'s entries put in. Timers run on `clock`. Thread-safe; create with make().
class CorvSidecarProcess : public std::enable_shared_from_this<CorvSidecarProcess> {
public:
    static constexpr std::size_t outputTailLimit = 20;
    // What waitForExit() answers for a child that could not be launched.
    static constexpr int launchFailedExitCode = 127;

    static std::shared_ptr<CorvSidecarProcess> make(const CorvSidecarLaunchPlan& plan, const std::map<std::string, std::string>& environment,
                                                    Clock& clock);
    CorvSidecarProcess(const CorvSidecarProcess&) = delete;
    CorvSidecarProcess& operator=(const CorvSidecarProcess&) = delete;

    // Throws CorvSidecarProcessError::launchFailed. Called once.
    void start();
    // The announced address; throws bootTimeout (every caller waiting when the budget of one
    // ends) or exitedDuringBoot.
    Task<std::string> waitForListeningAddress(Clock::Duration budget);
    // The exit status (or ending signal); at once after the exit or a failed launch.
    Task<int> waitForExit();
    // SIGTERM, then SIGKILL to the child's group after `gracePeriod` unless it ended; its status.
    Task<int> terminateWithEscalation(Clock::Duration gracePeriod);
    void terminate();
    void forceKill();

    bool isRunning() const { return child_.isRunning(); }
    pid_t processIdentifier() const;
    std::optional<Clock::MonotonicTime> startedAt() const;
    std::optional<Clock::Duration> uptime() const;
    std::vector<std::string> recentOutputTail() const;

private:
    struct Waiting {};
    struct Listening {
        std::string address;
    };
    struct ExitedDuringBoot {
        int code;
    };
    struct BootWaiter {
        Continuation<std::string> continuation;
    };

    CorvSidecarProcess(const CorvSidecarLaunchPlan& plan, const std::map<std::string, std::string>& environment, Clock& clock);

    void consumeStdout(const std::string& chunk);
    // Under the lock: lines of `text` into the tail; the first boot line moves the boot state.
    std::vector<BootWaiter> takeLinesLocked(const std::vector<std::string>& lines);
    void handleExit();
    void failBootWaiters(const std::exception_ptr& error);

    Clock& clock_;
    platform::ChildProcess child_;
    mutable std::mutex lock_;
    std::string lineRemainder_;
    std::variant<Waiting, Listening, ExitedDuringBoot> bootState_;
    std::vector<BootWaiter> bootWaiters_;
    std::vector<Continuation<int>> exitWaiters_;
    std::optional<Clock::MonotonicTime> startedAt_;
    std::optional<int> exitCode_;
    bool launchFailed_ = false;
    std::deque<std::string> recentOutputTail_;
};

}  // namespace tandrel
