#include "TandrelApp/AppShell/AppDatabaseStartupAttemptCoordinator.hpp"

namespace tandrel {

bool AppDatabaseStartupAttemptCoordinator::start(std::function<Task<void>(Token)> operation)
{
    if (attempt_ || isSuspended_) {
        return false;
    }
    const Token token{++nextToken_};
    currentToken_ = token;
    snapshotFailure_.reset();
    Task<void> task = run(std::move(operation), token);
    attempt_ = Attempt{token, task};
    task.start(mainExecutor_);
    return true;
}

Task<void> AppDatabaseStartupAttemptCoordinator::run(std::function<Task<void>(Token)> operation, Token token)
{
    // The attempt's operation never throws; a failure it lets through still unregisters it.
    try {
        co_await operation(token);
    } catch (...) {
    }
    finish(token);
}

void AppDatabaseStartupAttemptCoordinator::finish(Token token)
{
    if (!attempt_ || attempt_->token != token) {
        return;
    }
    attempt_.reset();
    if (currentToken_ == token) {
        currentToken_.reset();
    }
    if (snapshotFailure_ && snapshotFailure_->token == token) {
        snapshotFailure_.reset();
    }
}

void AppDatabaseStartupAttemptCoordinator::invalidate()
{
    currentToken_.reset();
    snapshotFailure_.reset();
    if (attempt_) {
        attempt_->task.cancel();
    }
}

bool AppDatabaseStartupAttemptCoordinator::isCurrent(Token token) const
{
    return !isSuspended_ && currentToken_ == token && attempt_ && attempt_->token == token;
}

std::optional<AppDatabaseStartupAttemptCoordinator::Token> AppDatabaseStartupAttemptCoordinator::currentAttemptToken() const
{
    if (currentToken_ && isCurrent(*currentToken_)) {
        return currentToken_;
    }
    return std::nullopt;
}

std::optional<Task<void>> AppDatabaseStartupAttemptCoordinator::registeredTask() const
{
    if (!attempt_) {
        return std::nullopt;
    }
    return attempt_->task;
}

bool AppDatabaseStartupAttemptCoordinator::isCancelled(Token token) const
{
    return !attempt_ || attempt_->token != token || attempt_->task.isCancelled();
}

std::exception_ptr AppDatabaseStartupAttemptCoordinator::takeSnapshotFailure(Token token)
{
    if (!snapshotFailure_ || snapshotFailure_->token != token) {
        return nullptr;
    }
    std::exception_ptr error = std::move(snapshotFailure_->error);
    snapshotFailure_.reset();
    return error;
}

void AppDatabaseStartupAttemptCoordinator::suspendForApplicationTermination()
{
    isSuspended_ = true;
    if (!attempt_) {
        return;
    }
    if (currentToken_ == attempt_->token) {
        restartAfterAbort_ = true;
    }
    invalidate();
}

}  // namespace tandrel
