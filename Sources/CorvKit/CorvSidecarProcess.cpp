#include "CorvKit/CorvSidecarProcess.hpp"

#include <atomic>
#include <set>

#include "CorvKit/CorvSidecarAvailability.hpp"

extern char** environ;

namespace tandrel {

CorvSidecarProcessError::CorvSidecarProcessError(Kind kind, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(kind), std::move(description)), kind_(kind) {}

CorvSidecarProcessError CorvSidecarProcessError::launchFailed(std::string description) {
    return CorvSidecarProcessError(Kind::launchFailed, "The knowledge-base server could not be started: " + description);
}

CorvSidecarProcessError CorvSidecarProcessError::exitedDuringBoot(int exitCode) {
    return CorvSidecarProcessError(Kind::exitedDuringBoot,
                                   "The knowledge-base server ended with status " + std::to_string(exitCode) + " before it announced its address.");
}

CorvSidecarProcessError CorvSidecarProcessError::bootTimeout(Clock::Duration budget) {
    return CorvSidecarProcessError(Kind::bootTimeout, "The knowledge-base server did not announce its address within " +
                                                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(budget).count()) +
                                                          " seconds.");
}

namespace {

// Secrets of ours that the server has no use for.
const std::set<std::string>& withheldSidecarVariables() {
    static const std::set<std::string> names{"OPENAI_API_KEY", "OPENROUTER_API_KEY"};
    return names;
}

std::vector<std::string> sidecarEnvironment(const std::map<std::string, std::string>& additions) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            merged.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    for (const auto& name : withheldSidecarVariables()) {
        merged.erase(name);
    }
    for (const auto& [name, value] : additions) {
        merged[name] = value;
    }
    std::vector<std::string> entries;
    entries.reserve(merged.size());
    for (const auto& [name, value] : merged) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

std::string decodedSidecarLine(std::string bytes) {
    // Not UTF-8: an empty line, which can never be a boot line.
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[index]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || index + length > bytes.size()) {
            return {};
        }
        for (std::size_t next = 1; next < length; ++next) {
            if ((static_cast<unsigned char>(bytes[index + next]) >> 6) != 0x2) {
                return {};
            }
        }
        index += length;
    }
    return bytes;
}

}  // namespace

std::shared_ptr<CorvSidecarProcess> CorvSidecarProcess::make(const CorvSidecarLaunchPlan& plan,
                                                             const std::map<std::string, std::string>& environment, Clock& clock) {
    return std::shared_ptr<CorvSidecarProcess>(new CorvSidecarProcess(plan, environment, clock));
}

CorvSidecarProcess::CorvSidecarProcess(const CorvSidecarLaunchPlan& plan, const std::map<std::string, std::string>& environment, Clock& clock)
    : clock_(clock),
      child_(plan.binary, plan.arguments(),
             platform::ChildProcessOptions{.environment = sidecarEnvironment(environment), .captureStandardError = true, .ownProcessGroup = true}) {}

void CorvSidecarProcess::start() {
    std::weak_ptr<CorvSidecarProcess> weak = weak_from_this();
    child_.onOutput = [weak](const std::string& chunk) {
        if (auto self = weak.lock()) {
            self->consumeStdout(chunk);
        }
    };
    // Read continuously so that a talkative server never blocks on a full pipe; kept nowhere.
    child_.onErrorOutput = [](const std::string&) {};
    child_.onExit = [weak] {
        if (auto self = weak.lock()) {
            self->handleExit();
        }
    };
    try {
        child_.run();
    } catch (const std::exception& error) {
        std::lock_guard guard(lock_);
        launchFailed_ = true;
        throw CorvSidecarProcessError::launchFailed(error.what());
    }
    std::lock_guard guard(lock_);
    startedAt_ = clock_.monotonicNow();
}

void CorvSidecarProcess::consumeStdout(const std::string& chunk) {
    if (chunk.empty()) {
        return;
    }
    std::vector<BootWaiter> announced;
    std::string address;
    {
        std::lock_guard guard(lock_);
        lineRemainder_ += chunk;
        std::vector<std::string> lines;
        for (auto end = lineRemainder_.find('\n'); end != std::string::npos; end = lineRemainder_.find('\n')) {
            lines.push_back(decodedSidecarLine(lineRemainder_.substr(0, end)));
            lineRemainder_.erase(0, end + 1);
        }
        announced = takeLinesLocked(lines);
        if (const auto* listening = std::get_if<Listening>(&bootState_)) {
            address = listening->address;
        }
    }
    for (auto& waiter : announced) {
        std::move(waiter.continuation).resume(address);
    }
}

std::vector<CorvSidecarProcess::BootWaiter> CorvSidecarProcess::takeLinesLocked(const std::vector<std::string>& lines) {
    const bool wasWaiting = std::holds_alternative<Waiting>(bootState_);
    for (const auto& line : lines) {
        recentOutputTail_.push_back(line);
        while (recentOutputTail_.size() > outputTailLimit) {
            recentOutputTail_.pop_front();
        }
        if (std::holds_alternative<Waiting>(bootState_)) {
            if (auto address = CorvBootHandshake::listeningAddress(line)) {
                bootState_ = Listening{std::move(*address)};
            }
        }
    }
    if (wasWaiting && std::holds_alternative<Listening>(bootState_)) {
        return std::exchange(bootWaiters_, {});
    }
    return {};
}

void CorvSidecarProcess::handleExit() {
    const int code = child_.exitStatus();
    std::vector<BootWaiter> announced;
    std::vector<BootWaiter> failed;
    std::vector<Continuation<int>> exitWaiters;
    std::string address;
    {
        std::lock_guard guard(lock_);
        // A last line without its line feed still counts, also as the boot line.
        if (!lineRemainder_.empty()) {
            announced = takeLinesLocked({decodedSidecarLine(std::exchange(lineRemainder_, {}))});
        }
        if (const auto* listening = std::get_if<Listening>(&bootState_)) {
            address = listening->address;
        } else {
            bootState_ = ExitedDuringBoot{code};
            failed = std::exchange(bootWaiters_, {});
        }
        exitCode_ = code;
        exitWaiters = std::exchange(exitWaiters_, {});
    }
    for (auto& waiter : announced) {
        std::move(waiter.continuation).resume(address);
    }
    for (auto& waiter : failed) {
        std::move(waiter.continuation).resumeThrowing(std::make_exception_ptr(CorvSidecarProcessError::exitedDuringBoot(code)));
    }
    for (auto& waiter : exitWaiters) {
        std::move(waiter).resume(code);
    }
}

void CorvSidecarProcess::failBootWaiters(const std::exception_ptr& error) {
    std::vector<BootWaiter> taken;
    {
        std::lock_guard guard(lock_);
        taken = std::exchange(bootWaiters_, {});
    }
    for (auto& waiter : taken) {
        std::move(waiter.continuation).resumeThrowing(error);
    }
}

Task<std::string> CorvSidecarProcess::waitForListeningAddress(Clock::Duration budget) {
    // Set before the timer fails the waiters, so that a wait registering just after it fails too.
    auto expired = std::make_shared<std::atomic<bool>>(false);
    const auto timeout = std::make_exception_ptr(CorvSidecarProcessError::bootTimeout(budget));
    std::weak_ptr<CorvSidecarProcess> weak = weak_from_this();
    const Clock::TimerId timer = clock_.scheduleAfter(budget, [weak, expired, timeout] {
        expired->store(true);
        if (auto self = weak.lock()) {
            self->failBootWaiters(timeout);
        }
    });
    auto body = [this, expired, timeout](Continuation<std::string> continuation) {
        std::unique_lock guard(lock_);
        if (const auto* listening = std::get_if<Listening>(&bootState_)) {
            std::string address = listening->address;
            guard.unlock();
            std::move(continuation).resume(std::move(address));
        } else if (const auto* exited = std::get_if<ExitedDuringBoot>(&bootState_)) {
            const int code = exited->code;
            guard.unlock();
            std::move(continuation).resumeThrowing(std::make_exception_ptr(CorvSidecarProcessError::exitedDuringBoot(code)));
        } else if (expired->load()) {
            guard.unlock();
            std::move(continuation).resumeThrowing(timeout);
        } else {
            bootWaiters_.push_back(BootWaiter{std::move(continuation)});
        }
    };
    std::exception_ptr failure;
    std::string address;
    try {
        auto wait = withContinuation<std::string>(std::move(body));
        address = co_await wait;
    } catch (...) {
        failure = std::current_exception();
    }
    clock_.cancelTimer(timer);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return address;
}

Task<int> CorvSidecarProcess::waitForExit() {
    auto body = [this](Continuation<int> continuation) {
        std::unique_lock guard(lock_);
        if (exitCode_ || launchFailed_) {
            const int code = exitCode_.value_or(launchFailedExitCode);
            guard.unlock();
            std::move(continuation).resume(code);
        } else {
            exitWaiters_.push_back(std::move(continuation));
        }
    };
    auto wait = withContinuation<int>(std::move(body));
    co_return co_await wait;
}

Task<int> CorvSidecarProcess::terminateWithEscalation(Clock::Duration gracePeriod) {
    terminate();
    std::weak_ptr<CorvSidecarProcess> weak = weak_from_this();
    const Clock::TimerId escalation = clock_.scheduleAfter(gracePeriod, [weak] {
        if (auto self = weak.lock()) {
            self->forceKill();
        }
    });
    const int code = co_await waitForExit();
    clock_.cancelTimer(escalation);
    co_return code;
}

void CorvSidecarProcess::terminate() { child_.terminate(); }

void CorvSidecarProcess::forceKill() { child_.forceKill(); }

pid_t CorvSidecarProcess::processIdentifier() const {
    std::lock_guard guard(lock_);
    return startedAt_ ? child_.processID() : 0;
}

std::optional<Clock::MonotonicTime> CorvSidecarProcess::startedAt() const {
    std::lock_guard guard(lock_);
    return startedAt_;
}

std::optional<Clock::Duration> CorvSidecarProcess::uptime() const {
    std::lock_guard guard(lock_);
    if (!startedAt_) {
        return std::nullopt;
    }
    return clock_.monotonicNow() - *startedAt_;
}

std::vector<std::string> CorvSidecarProcess::recentOutputTail() const {
    std::lock_guard guard(lock_);
    return {recentOutputTail_.begin(), recentOutputTail_.end()};
}

}  // namespace tandrel
