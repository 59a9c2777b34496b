#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Continuation.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationServices.hpp"
#include "TandrelApp/AppShell/ChatGPTCredentialStatus.hpp"
#include "TandrelApp/CloudLLMAccess/ChatGPTAuthError.hpp"
#include "TandrelApp/CloudLLMAccess/OAuthCredentialPersistence.hpp"
#include "TandrelApp/CloudLLMAccess/OAuthLoopbackCallbackListener.hpp"
#include "TandrelApp/CloudLLMAccess/OAuthSupport.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// The identity provider's values. They are the provider's and may change, so they are settings
// rather than literals; the defaults are those of the ChatGPT account service.
struct ChatGPTOAuthSettings {
    // Scheme, host and port of the authorisation and token endpoints. https, or plain http to a
    // loopback host only.
    std::string issuerBaseURL = "https://auth.openai.com";
    std::string clientID = "app_Tq4WnRb8LsKd2YhVx6JpGc3F";
    // Added after the standard query items of the authorisation address, in order.
    std::vector<std::pair<std::string, std::string>> extraAuthorizationQueryItems = {
        {"id_token_add_organizations", "true"},
        {"codex_cli_simplified_flow", "true"},
        {"originator", "opencode"},
    };
    // The key of the provider's namespaced claim that may carry the account id.
    std::string accountClaimNamespace = "https://api.openai.com/auth";

    bool operator==(const ChatGPTOAuthSettings&) const = default;

    // The settings' values where set ("chatgpt_oauth_issuer", "chatgpt_oauth_client_id",
    // "chatgpt_oauth_authorization_parameters" as name=value pairs joined by "&"), else the defaults.
    static ChatGPTOAuthSettings from(const AppConfig& config);
};

// The pending wait for the browser's redirect of one sign-in attempt (see
// startCallbackServerAndOpenBrowser).
struct ChatGPTOAuthCallbackOwner {
    UUID id;
    std::unique_ptr<OAuthLoopbackCallbackListening> listener;
    Clock::TimerId timeout = 0;
    std::optional<Continuation<std::string>> continuation;
    bool terminalResponseReserved = false;
};

// The process's ChatGPT account credential: sign-in through the browser with PKCE and a loopback
// callback, access tokens refreshed once for all callers, sign-out through a revoked marker, and
// the end of its work when the application quits. Tokens, codes and account ids never reach a log.
// Main thread only: every member and every task it starts runs on the main executor; the tasks
// hold the manager weakly.
class ChatGPTAuthManager final : public ChatGPTCredentialStatus,
                                 public AccountTerminationParticipant,
                                 public std::enable_shared_from_this<ChatGPTAuthManager> {
public:
    using RefreshExchange = std::function<Task<ChatGPTOAuthTokenSet>(std::string refreshToken)>;
    using AuthorizationCodeExchange = std::function<Task<ChatGPTOAuthTokenSet>(std::string code, std::string verifier)>;
    using ListenerFactory = std::function<std::unique_ptr<OAuthLoopbackCallbackListening>()>;
    using BrowserOpener = std::function<void(const std::string& url)>;

    static constexpr std::uint16_t defaultCallbackPort = 1455;

    // Every field but the token file has a default; an absent one takes it.
    struct Dependencies {
        std::filesystem::path tokenFileURL;
        std::shared_ptr<ChatGPTLegacyTokenStoring> legacyTokenStore;
        std::shared_ptr<SecureCredentialStoring> credentialStore;     // the application's store
        std::shared_ptr<LegacyOAuthTokenFileStoring> legacyFileStore;  // POSIX store of tokenFileURL
        RefreshExchange refreshExchange;
        AuthorizationCodeExchange authorizationCodeExchange;
        std::shared_ptr<OAuthTokenTransporting> tokenTransport;  // EphemeralOAuthTokenTransport
        ListenerFactory callbackListenerFactory;                 // the loopback listener on callbackPort
        BrowserOpener browserOpener;                             // the desktop's default browser, https only
        double callbackTimeout = 300;
        // The port of the registered redirect address; tests pick a free one.
        std::uint16_t callbackPort = defaultCallbackPort;
        ChatGPTOAuthSettings provider;
    };

    struct SignInIdentity {
        UUID id;
        std::uint64_t generation = 0;
        bool operator==(const SignInIdentity&) const = default;
    };
    struct RefreshIdentity {
        UUID id;
        std::uint64_t generation = 0;
        OAuthTokenEnvelope envelope;
        bool operator==(const RefreshIdentity&) const = default;
    };
    struct AccessToken {
        std::string token;
        std::string accountId;
    };
    using CallbackResult = std::variant<std::string, std::exception_ptr>;

    // Resolves the stored credential at once (a failure is recorded, not thrown).
    static std::shared_ptr<ChatGPTAuthManager> create(Executor& mainExecutor, Clock& clock, Dependencies dependencies);
    // The application's manager: the legacy file "chatgpt-auth.json" in `supportDirectory` and the
    // legacy keyring source that holds nothing (no earlier version kept one on this platform).
    static std::shared_ptr<ChatGPTAuthManager> applicationDefault(Executor& mainExecutor, Clock& clock,
                                                                  const std::filesystem::path& supportDirectory,
                                                                  std::shared_ptr<SecureCredentialStoring> credentialStore,
                                                                  ChatGPTOAuthSettings provider = {});
    ~ChatGPTAuthManager() override;

    // A usable credential is held and no failure is recorded.
    bool isAuthenticated() const override;
    bool hasCredentialFailure() const override { return static_cast<bool>(credentialFailure_); }
    std::exception_ptr credentialFailure() const { return credentialFailure_; }
    const std::optional<OAuthTokenEnvelope>& tokenEnvelope() const { return tokenEnvelope_; }
    std::uint64_t authGeneration() const { return authGeneration_; }
    bool hasCallbackOwner() const { return static_cast<bool>(callbackOwner_); }
    const ChatGPTOAuthSettings& providerSettings() const { return dependencies_.provider; }

    // Stores the set, then holds it; throws credentialPersistenceFailed (failure recorded) when the
    // store refuses it.
    void adopt(const ChatGPTOAuthTokenSet& tokens);
    void clearSignInTask(const SignInIdentity& identity);
    void clearSignOutTask(const UUID& identity);
    void clearRefreshTask(const RefreshIdentity& identity);

    // An access token with its account id, refreshed through one shared request when it expires
    // within 30 seconds. Throws credentialPersistenceFailed, notAuthenticated, a refresh's error or
    // CancellationError.
    Task<AccessToken> validAccessToken();
    Task<ChatGPTOAuthTokenSet> singleFlightRefresh(std::string refreshToken, OAuthTokenEnvelope envelope);
    Task<void> cancelAndJoinRefreshTask();

    // The provider requests (through the token transport, off the main thread).
    std::optional<std::string> buildAuthorizationURL(const std::string& codeChallenge, const std::string& state) const;
    Task<ChatGPTOAuthTokenSet> exchangeCodeForTokens(std::string code, std::string codeVerifier);
    Task<ChatGPTOAuthTokenSet> refreshAccessToken(std::string refreshToken);
    // The account id in a JSON Web Token's payload, or empty; the signature is not checked.
    std::string extractAccountId(const std::string& token) const;
    std::string redirectURI() const;

    // The wait for the browser's redirect: opens the listener, then the browser once it listens;
    // the authorisation code, or callbackTimeout, callbackMissingCode, portInUse,
    // secureRandomUnavailable or CancellationError.
    Task<std::string> startCallbackServerAndOpenBrowser(std::string codeChallenge);
    void finishCallbackOwner(const UUID& ownerID, CallbackResult result);
    void handleCallbackRequest(const std::string& head, const std::string& expectedState, const UUID& ownerID,
                               const OAuthLoopbackCallbackListening::Responder& respond);
    static std::string callbackResponse(const std::string& status, const std::string& title, const std::string& message);
    // The pieces of the attempt that its callbacks reach.
    std::optional<UUID> callbackOwnerID() const;
    bool isCallbackResponseReserved() const;
    void installCallbackOwner(std::shared_ptr<ChatGPTOAuthCallbackOwner> owner);
    void openBrowser(const std::string& url);

    // Sign-in in the browser; a second caller joins the running attempt.
    Task<void> signIn();
    // Writes the revoked marker and removes every copy; local only. A second caller joins.
    Task<void> signOut();
    // Quitting: no new work is admitted, the browser wait ends and sign-in and refresh are cancelled.
    void invalidateAuthorizationAttemptForApplicationTermination() override;
    // The same, then waits for the sign-in, sign-out and refresh tasks.
    Task<void> settleForApplicationTermination() override;
    bool isAuthorizationAdmissionSealed() const { return authorizationAdmissionSealed_; }
    bool isSigningOut() const { return signOutTask_.has_value(); }

private:
    ChatGPTAuthManager(Executor& mainExecutor, Clock& clock, Dependencies dependencies);

    static Task<ChatGPTOAuthTokenSet> runRefresh(std::weak_ptr<ChatGPTAuthManager> weak, RefreshIdentity identity,
                                                 std::string refreshToken);
    static Task<void> runSignIn(std::weak_ptr<ChatGPTAuthManager> weak, SignInIdentity identity,
                                std::optional<Task<void>> previous);
    static Task<void> runSignOut(std::weak_ptr<ChatGPTAuthManager> weak, UUID identity,
                                 std::optional<Task<void>> signInTask, std::optional<Task<ChatGPTOAuthTokenSet>> refreshTask);
    Task<platform::HttpExchange> sendTokenRequest(std::vector<std::pair<std::string, std::string>> form);
    std::string tokenEndpointURL() const;

    Executor& mainExecutor_;
    Clock& clock_;
    Dependencies dependencies_;
    std::unique_ptr<OAuthCredentialPersistence> credentialPersistence_;
    std::optional<OAuthTokenEnvelope> tokenEnvelope_;
    std::exception_ptr credentialFailure_;
    std::uint64_t authGeneration_ = 0;
    bool authorizationAdmissionSealed_ = false;
    std::optional<Task<void>> signInTask_;
    std::optional<SignInIdentity> signInIdentity_;
    std::optional<Task<void>> signOutTask_;
    std::optional<UUID> signOutIdentity_;
    std::optional<Task<ChatGPTOAuthTokenSet>> refreshTask_;
    std::optional<RefreshIdentity> refreshIdentity_;
    std::shared_ptr<ChatGPTOAuthCallbackOwner> callbackOwner_;
};

}  // namespace tandrel
