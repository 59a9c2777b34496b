#include "TandrelApp/CloudLLMAccess/ChatGPTAuthError.hpp"

namespace tandrel {

ChatGPTAuthError::ChatGPTAuthError(Case errorCase, std::optional<int> statusCode, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)), case_(errorCase), statusCode_(statusCode) {}

ChatGPTAuthError ChatGPTAuthError::tokenExchangeFailed(std::optional<int> statusCode) {
    return ChatGPTAuthError(Case::tokenExchangeFailed, statusCode,
                            statusCode ? "Token exchange failed (status " + std::to_string(*statusCode) + "). Try signing in again."
                                       : "Token exchange failed. Try signing in again.");
}

ChatGPTAuthError ChatGPTAuthError::refreshFailed(std::optional<int> statusCode) {
    return ChatGPTAuthError(Case::refreshFailed, statusCode,
                            statusCode ? "Token refresh failed (status " + std::to_string(*statusCode) + "). Sign in again."
                                       : "Token refresh failed. Sign in again.");
}

ChatGPTAuthError ChatGPTAuthError::notAuthenticated() {
    return ChatGPTAuthError(Case::notAuthenticated, std::nullopt, "Not signed in to ChatGPT");
}

ChatGPTAuthError ChatGPTAuthError::callbackTimeout() {
    return ChatGPTAuthError(Case::callbackTimeout, std::nullopt, "Sign-in timed out \u2014 no response from browser");
}

ChatGPTAuthError ChatGPTAuthError::callbackMissingCode() {
    return ChatGPTAuthError(Case::callbackMissingCode, std::nullopt, "OAuth callback missing authorization code");
}

ChatGPTAuthError ChatGPTAuthError::portInUse() {
    return ChatGPTAuthError(Case::portInUse, std::nullopt, "Callback port 1455 is already in use");
}

ChatGPTAuthError ChatGPTAuthError::credentialPersistenceFailed() {
    return ChatGPTAuthError(Case::credentialPersistenceFailed, std::nullopt,
                            "ChatGPT credentials could not be accessed securely. Sign out, then try again.");
}

ChatGPTAuthError ChatGPTAuthError::secureRandomUnavailable() {
    return ChatGPTAuthError(Case::secureRandomUnavailable, std::nullopt,
                            "Secure OAuth state could not be generated. Try again.");
}

}  // namespace tandrel
