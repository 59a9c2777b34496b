#include <QByteArray>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/CloudLLMAccess/ChatGPTAuthManager.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {
namespace {

using Json = nlohmann::json;

// Plain http is accepted only for an issuer on this machine (a development stand-in).
std::optional<QUrl> issuerURL(const std::string& base) {
    QUrl url(QString::fromStdString(base), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const bool loopback = host == QStringLiteral("localhost") || host == QStringLiteral("127.0.0.1") || host == QStringLiteral("::1");
    if (scheme != QStringLiteral("https") && !(scheme == QStringLiteral("http") && loopback)) {
        return std::nullopt;
    }
    return url;
}

std::optional<std::string> endpoint(const std::string& base, const char* path) {
    std::optional<QUrl> url = issuerURL(base);
    if (!url) {
        return std::nullopt;
    }
    url->setPath(QString::fromLatin1(path));
    return url->toString(QUrl::FullyEncoded).toStdString();
}

struct TokenRequestContext {
    std::optional<std::string> endpointURL;
    std::shared_ptr<OAuthTokenTransporting> transport;
    Clock* clock = nullptr;
    std::string accountClaimNamespace;
    Executor* home = nullptr;
};

std::string accountIdFrom(const std::string& token, const std::string& claimNamespace) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= token.size()) {
        const std::size_t dot = token.find('.', start);
        const std::string piece = token.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    if (pieces.size() < 2) {
        return "";
    }
    std::string payload = pieces[1];
    while (payload.size() % 4 != 0) {
        payload.push_back('=');
    }
    for (char& character : payload) {
        character = character == '-' ? '+' : character == '_' ? '/' : character;
    }
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(payload),
                                                        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return "";
    }
    const Json claims = Json::parse(decoded.decoded.toStdString(), nullptr, false);
    if (claims.is_discarded() || !claims.is_object()) {
        return "";
    }
    if (const auto top = claims.find("chatgpt_account_id"); top != claims.end() && top->is_string()) {
        return top->get<std::string>();
    }
    if (const auto scoped = claims.find(claimNamespace); scoped != claims.end() && scoped->is_object()) {
        if (const auto id = scoped->find("chatgpt_account_id"); id != scoped->end() && id->is_string()) {
            return id->get<std::string>();
        }
    }
    if (const auto organizations = claims.find("organizations"); organizations != claims.end()) {
        if (!organizations->is_array() ||
            !std::all_of(organizations->begin(), organizations->end(), [](const Json& entry) { return entry.is_object(); })) {
            return "";
        }
        if (!organizations->empty()) {
            const Json& first = organizations->front();
            if (const auto id = first.find("id"); id != first.end() && id->is_string()) {
                return id->get<std::string>();
            }
        }
    }
    return "";
}

// One token request: sent off the main thread, judged back on it. `sentRefreshToken` is set for a
// refresh, whose answer may keep the token that was sent.
Task<ChatGPTOAuthTokenSet> requestTokens(TokenRequestContext context, std::vector<std::pair<std::string, std::string>> form,
                                         std::optional<std::string> sentRefreshToken) {
    const bool refresh = sentRefreshToken.has_value();
    const auto failure = [refresh](std::optional<int> status) {
        return refresh ? ChatGPTAuthError::refreshFailed(status) : ChatGPTAuthError::tokenExchangeFailed(status);
    };
    const StaticText endpointToken = refresh ? StaticText("token_refresh") : StaticText("token_exchange");
    if (!context.endpointURL) {
        throw failure(std::nullopt);
    }
    platform::HttpRequest request(*context.endpointURL);
    request.timeout = std::chrono::seconds(60);
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    request.body = OAuthFormURLEncoder::encode(std::move(form));

    co_await BackgroundPool::shared().schedule();
    const platform::HttpExchange exchange = context.transport->data(request, *context.endpointURL, currentStopToken());
    co_await context.home->schedule();

    const auto responseBytes = static_cast<std::int64_t>(exchange.body.size());
    if (exchange.response.statusCode != 200) {
        Log::chatGPTAuth().publicError("oauth_request_failed",
                                       {LogPublicField::constant("endpoint", endpointToken), LogPublicField::constant("kind", "server"),
                                        LogPublicField::statusCode(exchange.response.statusCode),
                                        LogPublicField::bytes("response_bytes", responseBytes)});
        throw failure(static_cast<int>(exchange.response.statusCode));
    }
    const Json object = Json::parse(exchange.body, nullptr, false);
    const double nowSeconds =
        std::chrono::duration<double>(context.clock->wallNow().time_since_epoch()).count();
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;
    std::optional<double> expiry;
    if (!object.is_discarded() && object.is_object()) {
        accessToken = OAuthTokenResponseDecoder::requiredNonEmptyString("access_token", object);
        refreshToken = refresh ? OAuthTokenResponseDecoder::replacementRefreshToken(object, *sentRefreshToken)
                               : OAuthTokenResponseDecoder::requiredNonEmptyString("refresh_token", object);
        expiry = OAuthTokenResponseDecoder::expiresAtMilliseconds(object, nowSeconds);
    }
    if (!accessToken || !refreshToken || !expiry) {
        Log::chatGPTAuth().publicError("oauth_request_failed",
                                       {LogPublicField::constant("endpoint", endpointToken), LogPublicField::constant("kind", "decode"),
                                        LogPublicField::bytes("response_bytes", responseBytes)});
        throw failure(std::nullopt);
    }
    co_return ChatGPTOAuthTokenSet{*accessToken, *refreshToken, *expiry, accountIdFrom(*accessToken, context.accountClaimNamespace)};
}

}  // namespace

std::string ChatGPTAuthManager::redirectURI() const {
    return "http://" + std::string(oauthLoopbackHostName) + ":" + std::to_string(dependencies_.callbackPort) +
           std::string(oauthCallbackPath);
}

std::string ChatGPTAuthManager::tokenEndpointURL() const {
    return endpoint(dependencies_.provider.issuerBaseURL, "/oauth/token").value_or("");
}

std::optional<std::string> ChatGPTAuthManager::buildAuthorizationURL(const std::string& codeChallenge,
                                                                     const std::string& state) const {
    std::optional<QUrl> url = issuerURL(dependencies_.provider.issuerBaseURL);
    if (!url) {
        return std::nullopt;
    }
    url->setPath(QStringLiteral("/oauth/authorize"));
    std::vector<std::pair<std::string, std::string>> items = {
        {"client_id", dependencies_.provider.clientID},
        {"redirect_uri", redirectURI()},
        {"response_type", "code"},
        {"scope", "openid profile email offline_access"},
        {"state", state},
        {"code_challenge", codeChallenge},
        {"code_challenge_method", "S256"},
    };
    items.insert(items.end(), dependencies_.provider.extraAuthorizationQueryItems.begin(),
                 dependencies_.provider.extraAuthorizationQueryItems.end());
    // Every reserved character of a value is escaped, so that a state or challenge can never add a
    // parameter of its own.
    std::string query;
    for (const auto& [name, value] : items) {
        if (!query.empty()) {
            query.push_back('&');
        }
        query += QUrl::toPercentEncoding(QString::fromStdString(name)).toStdString() + "=" +
                 QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
    }
    url->setQuery(QString::fromStdString(query), QUrl::StrictMode);
    if (!url->isValid()) {
        return std::nullopt;
    }
    return url->toString(QUrl::FullyEncoded).toStdString();
}

std::string ChatGPTAuthManager::extractAccountId(const std::string& token) const {
    return accountIdFrom(token, dependencies_.provider.accountClaimNamespace);
}

Task<ChatGPTOAuthTokenSet> ChatGPTAuthManager::exchangeCodeForTokens(std::string code, std::string codeVerifier) {
    const std::optional<std::string> url = endpoint(dependencies_.provider.issuerBaseURL, "/oauth/token");
    return requestTokens({url, dependencies_.tokenTransport, &clock_, dependencies_.provider.accountClaimNamespace, &mainExecutor_},
                         {{"grant_type", "authorization_code"},
                          {"client_id", dependencies_.provider.clientID},
                          {"code", std::move(code)},
                          {"redirect_uri", redirectURI()},
                          {"code_verifier", std::move(codeVerifier)}},
                         std::nullopt);
}

Task<ChatGPTOAuthTokenSet> ChatGPTAuthManager::refreshAccessToken(std::string refreshToken) {
    const std::optional<std::string> url = endpoint(dependencies_.provider.issuerBaseURL, "/oauth/token");
    return requestTokens({url, dependencies_.tokenTransport, &clock_, dependencies_.provider.accountClaimNamespace, &mainExecutor_},
                         {{"grant_type", "refresh_token"}, {"client_id", dependencies_.provider.clientID}, {"refresh_token", refreshToken}},
                         refreshToken);
}

namespace {

Task<ChatGPTAuthManager::AccessToken> validAccessTokenOf(std::weak_ptr<ChatGPTAuthManager> weak, Clock& clock) {
    std::shared_ptr<ChatGPTAuthManager> manager = weak.lock();
    if (!manager) {
        throw ChatGPTAuthError::notAuthenticated();
    }
    if (manager->hasCredentialFailure()) {
        throw ChatGPTAuthError::credentialPersistenceFailed();
    }
    const std::optional<OAuthTokenEnvelope>& held = manager->tokenEnvelope();
    if (manager->isAuthorizationAdmissionSealed() || manager->isSigningOut() || !held ||
        held->state != OAuthTokenEnvelope::State::active || !held->accessToken) {
        throw ChatGPTAuthError::notAuthenticated();
    }
    const OAuthTokenEnvelope envelope = *held;
    const double nowMilliseconds = std::chrono::duration<double, std::milli>(clock.wallNow().time_since_epoch()).count();
    if (!envelope.expiresAtMilliseconds || *envelope.expiresAtMilliseconds > nowMilliseconds + 30'000) {
        co_return ChatGPTAuthManager::AccessToken{*envelope.accessToken, envelope.accountID.value_or("")};
    }
    Log::chatGPTAuth().publicNotice("token_expired_refreshing");
    if (!envelope.refreshToken) {
        throw ChatGPTAuthError::notAuthenticated();
    }
    Task<ChatGPTOAuthTokenSet> refresh = manager->singleFlightRefresh(*envelope.refreshToken, envelope);
    manager.reset();
    const ChatGPTOAuthTokenSet tokens = co_await refresh;
    co_return ChatGPTAuthManager::AccessToken{tokens.accessToken, tokens.accountId};
}

Task<ChatGPTOAuthTokenSet> awaitRefresh(Task<ChatGPTOAuthTokenSet> task) { co_return co_await task; }

}  // namespace

Task<ChatGPTAuthManager::AccessToken> ChatGPTAuthManager::validAccessToken() {
    return validAccessTokenOf(weak_from_this(), clock_);
}

Task<ChatGPTOAuthTokenSet> ChatGPTAuthManager::singleFlightRefresh(std::string refreshToken, OAuthTokenEnvelope envelope) {
    if (authorizationAdmissionSealed_ || signOutTask_) {
        return []() -> Task<ChatGPTOAuthTokenSet> { throw ChatGPTAuthError::notAuthenticated(); co_return {}; }();
    }
    if (refreshIdentity_ && refreshIdentity_->generation == authGeneration_ && refreshIdentity_->envelope == envelope &&
        refreshTask_) {
        return awaitRefresh(*refreshTask_);
    }
    RefreshIdentity identity{UUID::random(), authGeneration_, std::move(envelope)};
    Task<ChatGPTOAuthTokenSet> task = runRefresh(weak_from_this(), identity, std::move(refreshToken));
    task.start(mainExecutor_);
    refreshIdentity_ = std::move(identity);
    refreshTask_ = task;
    return awaitRefresh(task);
}

Task<ChatGPTOAuthTokenSet> ChatGPTAuthManager::runRefresh(std::weak_ptr<ChatGPTAuthManager> weak, RefreshIdentity identity,
                                                          std::string refreshToken) {
    std::shared_ptr<ChatGPTAuthManager> manager = weak.lock();
    if (!manager) {
        throw ChatGPTAuthError::notAuthenticated();
    }
    std::optional<Task<ChatGPTOAuthTokenSet>> exchange;
    if (manager->dependencies_.refreshExchange) {
        exchange = manager->dependencies_.refreshExchange(refreshToken);
    } else {
        exchange = manager->refreshAccessToken(refreshToken);
    }
    manager.reset();
    std::exception_ptr failure;
    ChatGPTOAuthTokenSet tokens;
    try {
        tokens = co_await *exchange;
    } catch (...) {
        failure = std::current_exception();
    }
    manager = weak.lock();
    if (!manager) {
        throw ChatGPTAuthError::notAuthenticated();
    }
    if (failure) {
        manager->clearRefreshTask(identity);
        std::rethrow_exception(failure);
    }
    if (isCancelled()) {
        manager->clearRefreshTask(identity);
        throw CancellationError();
    }
    if (identity.generation != manager->authGeneration_ || manager->tokenEnvelope_ != std::optional(identity.envelope) ||
        manager->authorizationAdmissionSealed_) {
        manager->clearRefreshTask(identity);
        throw ChatGPTAuthError::notAuthenticated();
    }
    try {
        manager->adopt(tokens);
    } catch (...) {
        manager->clearRefreshTask(identity);
        throw;
    }
    manager->clearRefreshTask(identity);
    co_return tokens;
}

Task<void> ChatGPTAuthManager::cancelAndJoinRefreshTask() {
    std::optional<Task<ChatGPTOAuthTokenSet>> running = refreshTask_;
    return [](std::optional<Task<ChatGPTOAuthTokenSet>> task) -> Task<void> {
        if (task) {
            task->cancel();
            try {
                co_await *task;
            } catch (...) {
            }
        }
    }(std::move(running));
}

}  // namespace tandrel
