#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"

namespace tandrel {

// At most one library start-up attempt at a time; each carries a token, so that an attempt
// invalidated while it was awaiting can never report success or failure. Main thread only.
class AppDatabaseStartupAttemptCoordinator {
public:
    struct Token {
        std::uint64_t value;
        bool operator==(const Token&) const = default;
    };
    struct SnapshotFailure {
        Token token;
        std::exception_ptr error;
    };

    explicit AppDatabaseStartupAttemptCoordinator(Executor& mainExecutor) : mainExecutor_(mainExecutor) {}

    // Registers and launches an attempt; false while one is registered or quitting suspended starts.
    bool start(std::function<Task<void>(Token)> operation);
    // Forgets the current token and the recorded snapshot failure and cancels the attempt's task;
    // the attempt stays registered until its task returns.
    void invalidate();

    // The attempt is registered, carries this token, is still wanted and quitting has not suspended it.
    bool isCurrent(Token token) const;
    // The current attempt's token, when one is current.
    std::optional<Token> currentAttemptToken() const;
    bool hasRegisteredAttempt() const { return attempt_.has_value(); }
    // The running attempt's task, to await its end.
    std::optional<Task<void>> registeredTask() const;
    bool isCancelled(Token token) const;

    void recordSnapshotFailure(Token token, std::exception_ptr error) { snapshotFailure_ = SnapshotFailure{token, std::move(error)}; }
    std::exception_ptr takeSnapshotFailure(Token token);

    // Quitting: blocks new attempts and remembers whether the one it stopped was still wanted.
    void suspendForApplicationTermination();
    bool isSuspendedForApplicationTermination() const { return isSuspended_; }
    bool restartAfterApplicationTerminationAbort() const { return restartAfterAbort_; }
    void clearSuspension()
    {
        isSuspended_ = false;
        restartAfterAbort_ = false;
    }

private:
    struct Attempt {
        Token token;
        Task<void> task;
    };
    Task<void> run(std::function<Task<void>(Token)> operation, Token token);
    void finish(Token token);

    Executor& mainExecutor_;
    std::uint64_t nextToken_ = 0;
    std::optional<Attempt> attempt_;
    std::optional<Token> currentToken_;
    std::optional<SnapshotFailure> snapshotFailure_;
    bool isSuspended_ = false;
    bool restartAfterAbort_ = false;
};

}  // namespace tandrel
