#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/CloudLLMAccess/ChatGPTAuthManager.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {
namespace {

template <class T>
Task<void> joinIgnoringOutcome(std::optional<Task<T>> task) {
    if (!task) {
        co_return;
    }
    try {
        co_await *task;
    } catch (...) {
    }
}

Task<void> awaitTask(Task<void> task) { co_await task; }

Task<void> failWith(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return;
}

}  // namespace

Task<void> ChatGPTAuthManager::signIn() {
    if (credentialFailure_) {
        return failWith(std::make_exception_ptr(ChatGPTAuthError::credentialPersistenceFailed()));
    }
    if (authorizationAdmissionSealed_ || signOutTask_) {
        return failWith(std::make_exception_ptr(CancellationError()));
    }
    if (signInIdentity_ && signInIdentity_->generation == authGeneration_ && signInTask_) {
        return awaitTask(*signInTask_);
    }
    ++authGeneration_;
    const SignInIdentity identity{UUID::random(), authGeneration_};
    // The attempt it replaces is handed over as a copy straight from the member: a local optional
    // moved into the coroutine trips GCC's maybe-uninitialized analysis in optimised builds.
    Task<void> task = runSignIn(weak_from_this(), identity, signInTask_);
    task.start(mainExecutor_);
    signInIdentity_ = identity;
    signInTask_ = task;
    return awaitTask(task);
}

Task<void> ChatGPTAuthManager::runSignIn(std::weak_ptr<ChatGPTAuthManager> weak, SignInIdentity identity,
                                         std::optional<Task<void>> previous) {
    if (weak.expired()) {
        throw ChatGPTAuthError::notAuthenticated();
    }
    if (previous) {
        previous->cancel();
        co_await joinIgnoringOutcome(std::move(previous));
    }
    std::exception_ptr failure;
    try {
        std::shared_ptr<ChatGPTAuthManager> manager = weak.lock();
        if (!manager) {
            throw ChatGPTAuthError::notAuthenticated();
        }
        Task<void> refreshJoin = manager->cancelAndJoinRefreshTask();
        manager.reset();
        co_await refreshJoin;

        const auto stillCurrent = [&weak, &identity]() -> std::shared_ptr<ChatGPTAuthManager> {
            checkCancellation();
            std::shared_ptr<ChatGPTAuthManager> current = weak.lock();
            if (!current || current->signInIdentity_ != std::optional(identity) ||
                identity.generation != current->authGeneration_ || current->authorizationAdmissionSealed_) {
                throw ChatGPTAuthError::notAuthenticated();
            }
            return current;
        };
        manager = stillCurrent();
        OAuthSecurity::PKCEPair pkce;
        try {
            pkce = OAuthSecurity::generatePKCE();
        } catch (const OAuthSupportError&) {
            throw ChatGPTAuthError::secureRandomUnavailable();
        }
        Task<std::string> callback = manager->startCallbackServerAndOpenBrowser(pkce.challenge);
        manager.reset();
        const std::string code = co_await callback;

        checkCancellation();
        manager = weak.lock();
        if (!manager || identity.generation != manager->authGeneration_) {
            throw ChatGPTAuthError::notAuthenticated();
        }
        std::optional<Task<ChatGPTOAuthTokenSet>> exchange;
        if (manager->dependencies_.authorizationCodeExchange) {
            exchange = manager->dependencies_.authorizationCodeExchange(code, pkce.verifier);
        } else {
            exchange = manager->exchangeCodeForTokens(code, pkce.verifier);
        }
        manager.reset();
        const ChatGPTOAuthTokenSet tokens = co_await *exchange;

        manager = stillCurrent();
        manager->adopt(tokens);
        Log::chatGPTAuth().publicNotice("signed_in_successfully");
        manager->clearSignInTask(identity);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (const auto manager = weak.lock()) {
            manager->clearSignInTask(identity);
        }
        std::rethrow_exception(failure);
    }
}

Task<void> ChatGPTAuthManager::signOut() {
    if (signOutTask_) {
        return awaitTask(*signOutTask_);
    }
    if (authorizationAdmissionSealed_) {
        return failWith(std::make_exception_ptr(CancellationError()));
    }
    ++authGeneration_;
    if (callbackOwner_) {
        finishCallbackOwner(callbackOwner_->id, std::make_exception_ptr(CancellationError()));
    }
    const UUID identity = UUID::random();
    Task<void> task = runSignOut(weak_from_this(), identity, signInTask_, refreshTask_);
    signOutIdentity_ = identity;
    signOutTask_ = task;
    task.start(mainExecutor_);
    return awaitTask(task);
}

Task<void> ChatGPTAuthManager::runSignOut(std::weak_ptr<ChatGPTAuthManager> weak, UUID identity,
                                          std::optional<Task<void>> signInTask,
                                          std::optional<Task<ChatGPTOAuthTokenSet>> refreshTask) {
    if (weak.expired()) {
        throw ChatGPTAuthError::notAuthenticated();
    }
    if (signInTask) {
        signInTask->cancel();
    }
    if (refreshTask) {
        refreshTask->cancel();
    }
    co_await joinIgnoringOutcome(std::move(signInTask));
    co_await joinIgnoringOutcome(std::move(refreshTask));
    const std::shared_ptr<ChatGPTAuthManager> manager = weak.lock();
    if (!manager) {
        throw ChatGPTAuthError::notAuthenticated();
    }
    if (manager->signOutIdentity_ != std::optional(identity)) {
        manager->clearSignOutTask(identity);
        throw ChatGPTAuthError::notAuthenticated();
    }
    try {
        manager->credentialPersistence_->writeCanonical(OAuthTokenEnvelope::revoked());
        manager->credentialPersistence_->finishRevokedCleanup();
    } catch (...) {
        manager->tokenEnvelope_.reset();
        manager->credentialFailure_ = std::current_exception();
        manager->clearSignOutTask(identity);
        throw ChatGPTAuthError::credentialPersistenceFailed();
    }
    manager->tokenEnvelope_.reset();
    manager->credentialFailure_ = nullptr;
    Log::chatGPTAuth().publicNotice("signed_out");
    manager->clearSignOutTask(identity);
}

void ChatGPTAuthManager::invalidateAuthorizationAttemptForApplicationTermination() {
    authorizationAdmissionSealed_ = true;
    ++authGeneration_;
    if (callbackOwner_) {
        finishCallbackOwner(callbackOwner_->id, std::make_exception_ptr(CancellationError()));
    }
    if (signInTask_) {
        signInTask_->cancel();
    }
    if (refreshTask_) {
        refreshTask_->cancel();
    }
}

Task<void> ChatGPTAuthManager::settleForApplicationTermination() {
    authorizationAdmissionSealed_ = true;
    invalidateAuthorizationAttemptForApplicationTermination();
    return [](std::optional<Task<void>> signInTask, std::optional<Task<void>> signOutTask,
              std::optional<Task<ChatGPTOAuthTokenSet>> refreshTask) -> Task<void> {
        co_await joinIgnoringOutcome(std::move(signInTask));
        co_await joinIgnoringOutcome(std::move(signOutTask));
        co_await joinIgnoringOutcome(std::move(refreshTask));
    }(signInTask_, signOutTask_, refreshTask_);
}

}  // namespace tandrel
