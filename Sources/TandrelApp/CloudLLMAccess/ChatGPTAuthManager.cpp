#include "TandrelApp/CloudLLMAccess/ChatGPTAuthManager.hpp"

#include <QDesktopServices>
#include <QUrl>
#include <QUrlQuery>

#include "TandrelApp/Credentials/SecureCredentialStoreFactory.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {
namespace {

// The desktop's default browser; only an https address is handed on, so that no other handler
// (files, custom schemes) can be launched through the sign-in.
void openInDefaultBrowser(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https")) {
        Log::chatGPTAuth().publicError("browser_open_refused_not_https");
        return;
    }
    if (!QDesktopServices::openUrl(url)) {
        Log::chatGPTAuth().publicError("browser_open_failed");
    }
}

}  // namespace

ChatGPTOAuthSettings ChatGPTOAuthSettings::from(const AppConfig& config) {
    ChatGPTOAuthSettings settings;
    if (config.chatGPTOAuthIssuer && !config.chatGPTOAuthIssuer->empty()) {
        settings.issuerBaseURL = *config.chatGPTOAuthIssuer;
    }
    if (config.chatGPTOAuthClientID && !config.chatGPTOAuthClientID->empty()) {
        settings.clientID = *config.chatGPTOAuthClientID;
    }
    if (config.chatGPTOAuthAuthorizationParameters) {
        settings.extraAuthorizationQueryItems.clear();
        const QUrlQuery query(QString::fromStdString(*config.chatGPTOAuthAuthorizationParameters));
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
            if (!name.isEmpty()) {
                settings.extraAuthorizationQueryItems.emplace_back(name.toStdString(), value.toStdString());
            }
        }
    }
    return settings;
}

ChatGPTAuthManager::ChatGPTAuthManager(Executor& mainExecutor, Clock& clock, Dependencies dependencies)
    : mainExecutor_(mainExecutor), clock_(clock), dependencies_(std::move(dependencies)) {
    if (!dependencies_.credentialStore) {
        dependencies_.credentialStore = SecureCredentialStoreFactory::applicationDefault();
    }
    if (!dependencies_.legacyFileStore) {
        dependencies_.legacyFileStore = std::make_shared<POSIXLegacyOAuthTokenFileStore>(dependencies_.tokenFileURL);
    }
    if (!dependencies_.legacyTokenStore) {
        dependencies_.legacyTokenStore = std::make_shared<NoopChatGPTLegacyTokenStore>();
    }
    if (!dependencies_.tokenTransport) {
        dependencies_.tokenTransport = std::make_shared<EphemeralOAuthTokenTransport>();
    }
    if (!dependencies_.callbackListenerFactory) {
        dependencies_.callbackListenerFactory = [&executor = mainExecutor_, port = dependencies_.callbackPort] {
            return std::make_unique<NetworkOAuthLoopbackCallbackListener>(port, executor);
        };
    }
    if (!dependencies_.browserOpener) {
        dependencies_.browserOpener = openInDefaultBrowser;
    }
    credentialPersistence_ = std::make_unique<OAuthCredentialPersistence>(
        OAuthCredentialProvider::chatGPT, dependencies_.credentialStore, dependencies_.legacyFileStore,
        dependencies_.legacyTokenStore);
    try {
        tokenEnvelope_ = credentialPersistence_->resolve();
    } catch (...) {
        tokenEnvelope_.reset();
        credentialFailure_ = std::current_exception();
        Log::chatGPTAuth().publicError("credential_migration_or_cleanup_failed");
    }
}

ChatGPTAuthManager::~ChatGPTAuthManager() {
    if (callbackOwner_) {
        clock_.cancelTimer(callbackOwner_->timeout);
        callbackOwner_->listener->cancel();
    }
}

std::shared_ptr<ChatGPTAuthManager> ChatGPTAuthManager::create(Executor& mainExecutor, Clock& clock,
                                                               Dependencies dependencies) {
    return std::shared_ptr<ChatGPTAuthManager>(new ChatGPTAuthManager(mainExecutor, clock, std::move(dependencies)));
}

std::shared_ptr<ChatGPTAuthManager> ChatGPTAuthManager::applicationDefault(Executor& mainExecutor, Clock& clock,
                                                                           const std::filesystem::path& supportDirectory,
                                                                           std::shared_ptr<SecureCredentialStoring> credentialStore,
                                                                           ChatGPTOAuthSettings provider) {
    Dependencies dependencies;
    dependencies.credentialStore = std::move(credentialStore);
    dependencies.tokenFileURL = supportDirectory / "chatgpt-auth.json";
    dependencies.legacyTokenStore = std::make_shared<NoopChatGPTLegacyTokenStore>();
    dependencies.provider = std::move(provider);
    return create(mainExecutor, clock, std::move(dependencies));
}

bool ChatGPTAuthManager::isAuthenticated() const {
    return !credentialFailure_ && tokenEnvelope_ && tokenEnvelope_->state == OAuthTokenEnvelope::State::active &&
           tokenEnvelope_->accessToken && !tokenEnvelope_->accessToken->empty();
}

void ChatGPTAuthManager::adopt(const ChatGPTOAuthTokenSet& tokens) {
    OAuthTokenEnvelope envelope;
    envelope.accessToken = tokens.accessToken;
    envelope.refreshToken = tokens.refreshToken;
    envelope.expiresAtMilliseconds = tokens.expiresAtMs;
    envelope.accountID = tokens.accountId;
    try {
        credentialPersistence_->persistActive(envelope);
    } catch (...) {
        tokenEnvelope_.reset();
        credentialFailure_ = std::current_exception();
        throw ChatGPTAuthError::credentialPersistenceFailed();
    }
    tokenEnvelope_ = std::move(envelope);
    credentialFailure_ = nullptr;
}

void ChatGPTAuthManager::clearSignInTask(const SignInIdentity& identity) {
    if (signInIdentity_ == identity) {
        signInTask_.reset();
        signInIdentity_.reset();
    }
}

void ChatGPTAuthManager::clearSignOutTask(const UUID& identity) {
    if (signOutIdentity_ == identity) {
        signOutTask_.reset();
        signOutIdentity_.reset();
    }
}

void ChatGPTAuthManager::clearRefreshTask(const RefreshIdentity& identity) {
    if (refreshIdentity_ == identity) {
        refreshTask_.reset();
        refreshIdentity_.reset();
    }
}

}  // namespace tandrel
