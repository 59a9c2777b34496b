#pragma once

#include <optional>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// What a code exchange or a refresh yields.
struct ChatGPTOAuthTokenSet {
    std::string accessToken;
    std::string refreshToken;
    double expiresAtMs = 0;
    // Empty when the token names no account.
    std::string accountId;
    bool operator==(const ChatGPTOAuthTokenSet&) const = default;
};

// The errors of ChatGPT sign-in and token use, with the texts the user sees.
class ChatGPTAuthError : public Error {
public:
    static constexpr const char* kDomain = "TandrelApp.ChatGPTAuthError";
    enum class Case {
        tokenExchangeFailed,
        refreshFailed,
        notAuthenticated,
        callbackTimeout,
        callbackMissingCode,
        portInUse,
        credentialPersistenceFailed,
        secureRandomUnavailable,
    };

    static ChatGPTAuthError tokenExchangeFailed(std::optional<int> statusCode);
    static ChatGPTAuthError refreshFailed(std::optional<int> statusCode);
    static ChatGPTAuthError notAuthenticated();
    static ChatGPTAuthError callbackTimeout();
    static ChatGPTAuthError callbackMissingCode();
    static ChatGPTAuthError portInUse();
    static ChatGPTAuthError credentialPersistenceFailed();
    static ChatGPTAuthError secureRandomUnavailable();

    Case errorCase() const noexcept { return case_; }
    std::optional<int> statusCode() const noexcept { return statusCode_; }
    bool operator==(const ChatGPTAuthError& other) const {
        return case_ == other.case_ && statusCode_ == other.statusCode_;
    }

private:
    ChatGPTAuthError(Case errorCase, std::optional<int> statusCode, std::string description);
    Case case_;
    std::optional<int> statusCode_;
};

}  // namespace tandrel
