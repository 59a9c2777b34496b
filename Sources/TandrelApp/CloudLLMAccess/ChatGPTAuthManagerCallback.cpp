#include <stop_token>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/CloudLLMAccess/ChatGPTAuthManager.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {
namespace {

std::exception_ptr cancellation() { return std::make_exception_ptr(CancellationError()); }

Task<std::string> waitForCallback(std::weak_ptr<ChatGPTAuthManager> weak, Executor& mainExecutor, Clock& clock,
                                  double timeoutSeconds, ChatGPTAuthManager::ListenerFactory factory, std::string codeChallenge) {
    const UUID id = UUID::random();
    // A cancelled sign-in ends this attempt on the main thread, wherever the cancellation came from.
    const std::stop_callback onCancel(currentStopToken(), [weak, id, &mainExecutor] {
        mainExecutor.post([weak, id] {
            if (const auto manager = weak.lock()) {
                manager->finishCallbackOwner(id, cancellation());
            }
        });
    });
    checkCancellation();
    const std::stop_token stop = currentStopToken();
    auto wait = withContinuation<std::string>([&](Continuation<std::string> continuation) {
        const std::shared_ptr<ChatGPTAuthManager> manager = weak.lock();
        if (!manager || stop.stop_requested()) {
            std::move(continuation).resumeThrowing(cancellation());
            return;
        }
        std::unique_ptr<OAuthLoopbackCallbackListening> listener;
        try {
            listener = factory();
        } catch (...) {
        }
        if (!listener) {
            std::move(continuation).resumeThrowing(std::make_exception_ptr(ChatGPTAuthError::portInUse()));
            return;
        }
        std::string state;
        try {
            state = base64URLText(OAuthSecurity::secureRandomBytes(32));
        } catch (...) {
            listener->cancel();
            std::move(continuation).resumeThrowing(std::make_exception_ptr(ChatGPTAuthError::secureRandomUnavailable()));
            return;
        }
        const std::optional<std::string> authorizationURL = manager->buildAuthorizationURL(codeChallenge, state);
        OAuthLoopbackCallbackListening& callbacks = *listener;
        auto owner = std::make_shared<ChatGPTOAuthCallbackOwner>();
        owner->id = id;
        owner->listener = std::move(listener);
        owner->continuation.emplace(std::move(continuation));
        owner->timeout = clock.scheduleAfter(
            std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(timeoutSeconds)),
            [weak, id, &mainExecutor] {
                mainExecutor.post([weak, id] {
                    if (const auto current = weak.lock(); current && current->callbackOwnerID() == id &&
                                                          !current->isCallbackResponseReserved()) {
                        current->finishCallbackOwner(id, std::make_exception_ptr(ChatGPTAuthError::callbackTimeout()));
                    }
                });
            });
        manager->installCallbackOwner(owner);
        callbacks.onReady = [weak, id, authorizationURL] {
            if (const auto current = weak.lock(); current && current->callbackOwnerID() == id && authorizationURL) {
                current->openBrowser(*authorizationURL);
            }
        };
        callbacks.onFailure = [weak, id] {
            if (const auto current = weak.lock()) {
                current->finishCallbackOwner(id, std::make_exception_ptr(ChatGPTAuthError::portInUse()));
            }
        };
        callbacks.onRequest = [weak, id, state](std::string head, OAuthLoopbackCallbackListening::Responder respond) {
            if (const auto current = weak.lock()) {
                current->handleCallbackRequest(head, state, id, respond);
            }
        };
        if (manager->callbackOwnerID() == id && !stop.stop_requested()) {
            callbacks.start();
        } else {
            manager->finishCallbackOwner(id, cancellation());
        }
    });
    co_return co_await wait;
}

}  // namespace

std::optional<UUID> ChatGPTAuthManager::callbackOwnerID() const {
    return callbackOwner_ ? std::optional(callbackOwner_->id) : std::nullopt;
}

bool ChatGPTAuthManager::isCallbackResponseReserved() const {
    return callbackOwner_ && callbackOwner_->terminalResponseReserved;
}

void ChatGPTAuthManager::installCallbackOwner(std::shared_ptr<ChatGPTOAuthCallbackOwner> owner) {
    callbackOwner_ = std::move(owner);
}

void ChatGPTAuthManager::openBrowser(const std::string& url) { dependencies_.browserOpener(url); }

Task<std::string> ChatGPTAuthManager::startCallbackServerAndOpenBrowser(std::string codeChallenge) {
    return waitForCallback(weak_from_this(), mainExecutor_, clock_, dependencies_.callbackTimeout,
                           dependencies_.callbackListenerFactory, std::move(codeChallenge));
}

void ChatGPTAuthManager::finishCallbackOwner(const UUID& ownerID, CallbackResult result) {
    if (!callbackOwner_ || callbackOwner_->id != ownerID) {
        return;
    }
    std::shared_ptr<ChatGPTOAuthCallbackOwner> owner = std::move(callbackOwner_);
    callbackOwner_.reset();
    clock_.cancelTimer(owner->timeout);
    owner->listener->cancel();
    std::optional<Continuation<std::string>> continuation = std::move(owner->continuation);
    owner->continuation.reset();
    // The listener may be the caller of this very finish (its failure or an answer's completion):
    // it goes on a later turn.
    mainExecutor_.post([owner] {});
    if (continuation) {
        if (std::holds_alternative<std::string>(result)) {
            std::move(*continuation).resume(std::get<std::string>(std::move(result)));
        } else {
            std::move(*continuation).resumeThrowing(std::get<std::exception_ptr>(result));
        }
    }
}

std::string ChatGPTAuthManager::callbackResponse(const std::string& status, const std::string& title,
                                                 const std::string& message) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" +
           "<!DOCTYPE html><html><body style=\"font-family:-apple-system,system-ui\"><h2>" + title + "</h2><p>" + message +
           "</p></body></html>";
}

void ChatGPTAuthManager::handleCallbackRequest(const std::string& head, const std::string& expectedState, const UUID& ownerID,
                                               const OAuthLoopbackCallbackListening::Responder& respond) {
    if (!callbackOwner_ || callbackOwner_->id != ownerID) {
        return;
    }
    const auto answer = [&respond](const char* status, const char* title, const char* message, std::function<void()> sent = [] {}) {
        respond(callbackResponse(status, title, message), std::move(sent));
    };
    if (callbackOwner_->terminalResponseReserved) {
        answer("400 Bad Request", "Sign-in already completing", "Return to Velloro to continue.");
        return;
    }
    OAuthLoopbackCallback callback;
    try {
        callback = OAuthLoopbackCallbackParser::parse(head, dependencies_.callbackPort);
    } catch (const OAuthSupportError&) {
        answer("400 Bad Request", "Sign-in failed", "The callback request was invalid. Please try again.");
        return;
    }
    if (callback.state != expectedState) {
        Log::chatGPTAuth().publicNotice("oauth_state_mismatch_possible_csrf");
        answer("400 Bad Request", "Sign-in failed", "Security validation failed. Please try again.");
        return;
    }
    callbackOwner_->terminalResponseReserved = true;
    clock_.cancelTimer(callbackOwner_->timeout);
    const std::weak_ptr<ChatGPTAuthManager> weak = weak_from_this();
    if (callback.code) {
        answer("200 OK", "Signed in to Velloro", "You can close this window.", [weak, ownerID, code = *callback.code] {
            if (const auto manager = weak.lock()) {
                manager->finishCallbackOwner(ownerID, code);
            }
        });
    } else {
        answer("400 Bad Request", "Sign-in failed", "Access was denied or no authorization code received.", [weak, ownerID] {
            if (const auto manager = weak.lock()) {
                manager->finishCallbackOwner(ownerID, std::make_exception_ptr(ChatGPTAuthError::callbackMissingCode()));
            }
        });
    }
}

}  // namespace tandrel
