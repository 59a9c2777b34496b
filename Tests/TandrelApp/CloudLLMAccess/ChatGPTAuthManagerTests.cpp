#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include <chrono>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "IdentityProviderStandIn.hpp"
#include "SignInTestSupport.hpp"
#include "TandrelApp/CloudLLMAccess/ChatGPTAuthManager.hpp"
#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreError.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using testing::launch;
using testing::pumpUntil;

// The in-memory store with a record of what reached it, and failures on request.
class RecordingCredentialStore final : public SecureCredentialStoring {
public:
    std::optional<std::string> read(SecureCredentialAccount account) override { return values.read(account); }
    void write(std::string_view value, SecureCredentialAccount account) override {
        if (failWrites) {
            throw SecureCredentialStoreError::unavailable(7);
        }
        operations.push_back("write " + std::string(value));
        values.write(value, account);
    }
    void remove(SecureCredentialAccount account) override {
        operations.push_back("remove");
        values.remove(account);
    }
    MemorySecureCredentialStore values;
    std::vector<std::string> operations;
    bool failWrites = false;
};

std::map<std::string, std::string> queryOf(const std::string& url) {
    std::map<std::string, std::string> items;
    for (const auto& [name, value] : QUrlQuery(QUrl(QString::fromStdString(url))).queryItems(QUrl::FullyDecoded)) {
        items[name.toStdString()] = value.toStdString();
    }
    return items;
}

class ChatGPTSignInTest : public ::testing::Test {
protected:
    std::shared_ptr<ChatGPTAuthManager> makeManager(const std::function<void(ChatGPTAuthManager::Dependencies&)>& adjust = {}) {
        ChatGPTAuthManager::Dependencies dependencies;
        dependencies.tokenFileURL = support / "chatgpt-auth.json";
        dependencies.credentialStore = store;
        dependencies.callbackPort = port;
        dependencies.provider.issuerBaseURL = provider.baseURL();
        dependencies.browserOpener = [this](const std::string& url) {
            openedURLs.push_back(url);
            if (followBrowser) {
                browser.open(url);
            }
        };
        if (adjust) {
            adjust(dependencies);
        }
        return ChatGPTAuthManager::create(main, clock, std::move(dependencies));
    }

    template <class T>
    std::shared_ptr<testing::Outcome<T>> finish(Task<T> task) {
        auto outcome = launch(main, std::move(task));
        EXPECT_TRUE(pumpUntil(main, [&] { return outcome->done; }));
        return outcome;
    }

    void signIn(ChatGPTAuthManager& manager) {
        const auto outcome = finish(manager.signIn());
        ASSERT_TRUE(outcome->value) << "sign-in failed";
    }

    ManualExecutor main;
    // Whole seconds, so that expiry instants computed from it are exact.
    ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
    testing::IdentityProviderStandIn provider;
    testing::TemporaryDirectory support;
    std::uint16_t port = testing::freeLoopbackPort();
    std::shared_ptr<RecordingCredentialStore> store = std::make_shared<RecordingCredentialStore>();
    bool followBrowser = true;
    std::vector<std::string> openedURLs;
    testing::FollowingBrowser browser;
};

TEST_F(ChatGPTSignInTest, SignsInThroughTheBrowserAndKeepsNoSecretInTheLog) {
    const auto manager = makeManager();
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_FALSE(manager->hasCredentialFailure());

    testing::StandardErrorCapture capture;
    // A second caller joins the attempt: one browser window, one outcome.
    const auto first = launch(main, manager->signIn());
    const auto second = launch(main, manager->signIn());
    ASSERT_TRUE(pumpUntil(main, [&] { return first->done && second->done; }));
    const std::string logged = capture.finish();
    ASSERT_TRUE(first->value);
    ASSERT_TRUE(second->value);
    EXPECT_EQ(browser.opened(), 1);
    EXPECT_EQ(provider.exchangeCount(), 1u);

    EXPECT_TRUE(manager->isAuthenticated());
    ASSERT_TRUE(manager->tokenEnvelope());
    EXPECT_EQ(manager->tokenEnvelope()->accessToken, provider.lastAccessToken());
    EXPECT_EQ(manager->tokenEnvelope()->accountID, "account-42");
    EXPECT_EQ(store->read(SecureCredentialAccount::chatGPTOAuthTokens), manager->tokenEnvelope()->encoded());
    ASSERT_TRUE(pumpUntil(main, [&] { return browser.finished() == 1; }));
    EXPECT_EQ(browser.lastStatus(), 200);
    EXPECT_NE(browser.lastPage().find("<h2>Signed in to Velloro</h2><p>You can close this window.</p>"), std::string::npos);

    const auto authorization = provider.lastAuthorization();
    EXPECT_EQ(authorization.at("redirect_uri"), "http://localhost:" + std::to_string(port) + "/auth/callback");
    EXPECT_EQ(authorization.at("code_challenge_method"), "S256");
    EXPECT_EQ(authorization.at("state").size(), 43u);
    EXPECT_NE(logged.find("signed_in_successfully"), std::string::npos);
    for (const std::string& secret : {provider.lastAccessToken(), provider.lastRefreshToken(), std::string("code-1"),
                                      authorization.at("state")}) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << "a secret reached the log";
    }
}

TEST_F(ChatGPTSignInTest, TheAuthorizationAddressListsItsItemsInOrderWithValuesEscaped) {
    const auto manager = makeManager([](ChatGPTAuthManager::Dependencies& dependencies) {
        dependencies.provider.issuerBaseURL = "https://auth.example.com";
    });
    const std::optional<std::string> url = manager->buildAuthorizationURL("ch+/=", "st&x=1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->rfind("https://auth.example.com/oauth/authorize?", 0), 0u);
    std::vector<std::string> names;
    for (const auto& [name, value] : QUrlQuery(QUrl(QString::fromStdString(*url))).queryItems()) {
        names.push_back(name.toStdString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "state", "code_challenge",
                                               "code_challenge_method", "id_token_add_organizations",
                                               "codex_cli_simplified_flow", "originator"}));
    const auto items = queryOf(*url);
    EXPECT_EQ(items.at("client_id"), "app_Tq4WnRb8LsKd2YhVx6JpGc3F");
    EXPECT_EQ(items.at("state"), "st&x=1");
    EXPECT_EQ(items.at("code_challenge"), "ch+/=");
    EXPECT_EQ(items.at("scope"), "openid profile email offline_access");
    EXPECT_NE(url->find("state=st%26x%3D1&"), std::string::npos);

    // The provider's values are settings; a plain-http issuer elsewhere than this machine is refused.
    const auto configured = makeManager([](ChatGPTAuthManager::Dependencies& dependencies) {
        dependencies.provider.issuerBaseURL = "http://auth.example.com";
    });
    EXPECT_FALSE(configured->buildAuthorizationURL("c", "s"));
    const auto custom = makeManager([](ChatGPTAuthManager::Dependencies& dependencies) {
        dependencies.provider.clientID = "app_Own";
        dependencies.provider.extraAuthorizationQueryItems = {};
    });
    const auto customItems = queryOf(*custom->buildAuthorizationURL("c", "s"));
    EXPECT_EQ(customItems.at("client_id"), "app_Own");
    EXPECT_EQ(customItems.count("originator"), 0u);
}

TEST_F(ChatGPTSignInTest, ThreeConcurrentCallersOfAnExpiringTokenShareOneRefresh) {
    const auto manager = makeManager();
    signIn(*manager);
    const std::string signedInToken = provider.lastAccessToken();

    // 31 seconds before the expiry the held token is still handed out as it is.
    clock.advance(3600s - 31s);
    const auto fresh = finish(manager->validAccessToken());
    ASSERT_TRUE(fresh->value);
    EXPECT_EQ(fresh->value->token, signedInToken);
    EXPECT_EQ(fresh->value->accountId, "account-42");
    EXPECT_EQ(provider.refreshCount(), 0u);

    clock.advance(1s);
    provider.refreshDelay = 200ms;
    const auto a = launch(main, manager->validAccessToken());
    const auto b = launch(main, manager->validAccessToken());
    const auto c = launch(main, manager->validAccessToken());
    ASSERT_TRUE(pumpUntil(main, [&] { return a->done && b->done && c->done; }));
    ASSERT_TRUE(a->value && b->value && c->value);
    EXPECT_EQ(provider.refreshCount(), 1u);
    EXPECT_NE(a->value->token, signedInToken);
    EXPECT_EQ(a->value->token, provider.lastAccessToken());
    EXPECT_EQ(b->value->token, a->value->token);
    EXPECT_EQ(c->value->token, a->value->token);
    EXPECT_EQ(manager->tokenEnvelope()->accessToken, a->value->token);
    EXPECT_EQ(OAuthTokenEnvelope::decoded(*store->read(SecureCredentialAccount::chatGPTOAuthTokens)).accessToken, a->value->token);
}

TEST_F(ChatGPTSignInTest, ARefreshAnswerWithoutARefreshTokenKeepsTheOldOne) {
    const auto manager = makeManager();
    signIn(*manager);
    const std::string refreshToken = *manager->tokenEnvelope()->refreshToken;
    provider.keepRefreshToken = true;
    clock.advance(3600s);
    const auto refreshed = finish(manager->validAccessToken());
    ASSERT_TRUE(refreshed->value);
    EXPECT_EQ(manager->tokenEnvelope()->refreshToken, refreshToken);
}

TEST_F(ChatGPTSignInTest, ARefusedRefreshKeepsTheCredentialAndTheNextCallTriesAgain) {
    const auto manager = makeManager();
    signIn(*manager);
    const auto held = manager->tokenEnvelope();
    clock.advance(3600s);
    provider.tokenStatusOverride = 401;
    const auto refused = finish(manager->validAccessToken());
    ASSERT_TRUE(refused->failedWith<ChatGPTAuthError>());
    EXPECT_EQ(refused->errorAs<ChatGPTAuthError>(), ChatGPTAuthError::refreshFailed(401));
    EXPECT_EQ(refused->errorAs<ChatGPTAuthError>().description(), "Token refresh failed (status 401). Sign in again.");
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_EQ(manager->tokenEnvelope(), held);

    provider.tokenStatusOverride = 0;
    const auto retried = finish(manager->validAccessToken());
    ASSERT_TRUE(retried->value);
    EXPECT_EQ(retried->value->token, provider.lastAccessToken());
}

TEST_F(ChatGPTSignInTest, ARedirectFromTheTokenEndpointFailsTheExchangeAndIsNotFollowed) {
    const auto manager = makeManager();
    provider.tokenStatusOverride = 302;
    const auto outcome = finish(manager->signIn());
    ASSERT_TRUE(outcome->failedWith<ChatGPTAuthError>());
    EXPECT_EQ(outcome->errorAs<ChatGPTAuthError>(), ChatGPTAuthError::tokenExchangeFailed(302));
    EXPECT_EQ(outcome->errorAs<ChatGPTAuthError>().description(), "Token exchange failed (status 302). Try signing in again.");
    EXPECT_EQ(provider.elsewhereCount(), 0u);
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_FALSE(store->read(SecureCredentialAccount::chatGPTOAuthTokens));
}

TEST_F(ChatGPTSignInTest, SignOutDuringTheBrowserWaitCancelsItAndWritesTheRevokedMarker) {
    followBrowser = false;
    const auto manager = makeManager();
    const auto signingIn = launch(main, manager->signIn());
    ASSERT_TRUE(pumpUntil(main, [&] { return openedURLs.size() == 1; }));
    EXPECT_TRUE(manager->hasCallbackOwner());

    testing::StandardErrorCapture capture;
    const auto signingOut = launch(main, manager->signOut());
    ASSERT_TRUE(pumpUntil(main, [&] { return signingIn->done && signingOut->done; }));
    EXPECT_TRUE(signingIn->failedWith<CancellationError>());
    EXPECT_TRUE(signingOut->value);
    EXPECT_NE(capture.finish().find("signed_out"), std::string::npos);
    EXPECT_FALSE(manager->hasCallbackOwner());
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_EQ(store->operations, (std::vector<std::string>{
                                     R"(write {"provider":"chatgpt","schemaVersion":1,"state":"revoked"})", "remove"}));
    EXPECT_FALSE(store->read(SecureCredentialAccount::chatGPTOAuthTokens));
    // The listener of the attempt is gone.
    main.runUntilIdle();
    EXPECT_FALSE(testing::RawLoopbackClient(port).connected());

    // A later sign-in starts afresh in a newer generation.
    followBrowser = true;
    signIn(*manager);
    EXPECT_TRUE(manager->isAuthenticated());
}

TEST_F(ChatGPTSignInTest, ABusyCallbackPortGivesPortInUseAndOpensNoBrowser) {
    // Whoever holds port 1455, this listener or another program, the sign-in cannot use it.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ChatGPTAuthManager::defaultCallbackPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(holder, 1);
    const auto manager = makeManager([](ChatGPTAuthManager::Dependencies& dependencies) {
        dependencies.callbackPort = ChatGPTAuthManager::defaultCallbackPort;
    });
    const auto outcome = finish(manager->signIn());
    ::close(holder);
    ASSERT_TRUE(outcome->failedWith<ChatGPTAuthError>());
    EXPECT_EQ(outcome->errorAs<ChatGPTAuthError>(), ChatGPTAuthError::portInUse());
    EXPECT_EQ(outcome->errorAs<ChatGPTAuthError>().description(), "Callback port 1455 is already in use");
    EXPECT_TRUE(openedURLs.empty());
    EXPECT_FALSE(manager->hasCallbackOwner());
}

TEST_F(ChatGPTSignInTest, StrayAndForgedCallbacksAreAnsweredWhileTheAttemptWaits) {
    followBrowser = false;
    const auto manager = makeManager();
    const auto signingIn = launch(main, manager->signIn());
    ASSERT_TRUE(pumpUntil(main, [&] { return openedURLs.size() == 1; }));

    const std::string host = "Host: localhost:" + std::to_string(port) + "\r\n";
    const auto ask = [&](const std::string& target) {
        testing::RawLoopbackClient client(port);
        client.send("GET " + target + " HTTP/1.1\r\n" + host + "\r\n");
        std::optional<std::string> answer;
        std::atomic<bool> finished{false};
        std::thread reader([&] {
            answer = client.readUntilClosed(5s);
            finished = true;
        });
        pumpUntil(main, [&] { return finished.load(); });
        reader.join();
        return answer.value_or("");
    };
    const std::string stray = ask("/favicon.ico");
    EXPECT_EQ(stray.rfind("HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n", 0), 0u);
    EXPECT_NE(stray.find("The callback request was invalid. Please try again."), std::string::npos);

    testing::StandardErrorCapture capture;
    const std::string forged = ask("/auth/callback?code=stolen&state=not-the-state");
    EXPECT_NE(forged.find("Security validation failed. Please try again."), std::string::npos);
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("oauth_state_mismatch_possible_csrf"), std::string::npos);
    EXPECT_EQ(logged.find("stolen"), std::string::npos);
    EXPECT_FALSE(signingIn->done);

    // The real browser still completes the attempt.
    browser.open(openedURLs.front());
    ASSERT_TRUE(pumpUntil(main, [&] { return signingIn->done; }));
    EXPECT_TRUE(signingIn->value);
}

TEST_F(ChatGPTSignInTest, ADeniedAuthorizationEndsWithMissingCodeAfterTheBrowserGotItsPage) {
    provider.denyAccess = true;
    const auto manager = makeManager();
    const auto outcome = finish(manager->signIn());
    ASSERT_TRUE(outcome->failedWith<ChatGPTAuthError>());
    EXPECT_EQ(outcome->errorAs<ChatGPTAuthError>(), ChatGPTAuthError::callbackMissingCode());
    ASSERT_TRUE(pumpUntil(main, [&] { return browser.finished() == 1; }));
    EXPECT_EQ(browser.lastStatus(), 400);
    EXPECT_NE(browser.lastPage().find("Access was denied or no authorization code received."), std::string::npos);
    EXPECT_EQ(provider.exchangeCount(), 0u);
}

TEST_F(ChatGPTSignInTest, TheBrowserWaitEndsAfterTheCallbackTimeout) {
    followBrowser = false;
    const auto manager = makeManager();
    const auto signingIn = launch(main, manager->signIn());
    ASSERT_TRUE(pumpUntil(main, [&] { return openedURLs.size() == 1; }));
    clock.advance(299s);
    main.runUntilIdle();
    EXPECT_FALSE(signingIn->done);
    clock.advance(1s);
    ASSERT_TRUE(pumpUntil(main, [&] { return signingIn->done; }));
    ASSERT_TRUE(signingIn->failedWith<ChatGPTAuthError>());
    EXPECT_EQ(signingIn->errorAs<ChatGPTAuthError>().description(), "Sign-in timed out \u2014 no response from browser");
    EXPECT_FALSE(manager->hasCallbackOwner());
}

TEST_F(ChatGPTSignInTest, ACredentialThatCannotBeStoredBlocksSignInUntilASignOut) {
    store->failWrites = true;
    const auto manager = makeManager();
    const auto failed = finish(manager->signIn());
    ASSERT_TRUE(failed->failedWith<ChatGPTAuthError>());
    EXPECT_EQ(failed->errorAs<ChatGPTAuthError>(), ChatGPTAuthError::credentialPersistenceFailed());
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_TRUE(manager->hasCredentialFailure());

    const auto refused = finish(manager->signIn());
    ASSERT_TRUE(refused->failedWith<ChatGPTAuthError>());
    EXPECT_EQ(refused->errorAs<ChatGPTAuthError>().description(),
              "ChatGPT credentials could not be accessed securely. Sign out, then try again.");
    EXPECT_EQ(browser.opened(), 1);
    const auto token = finish(manager->validAccessToken());
    EXPECT_EQ(token->errorAs<ChatGPTAuthError>(), ChatGPTAuthError::credentialPersistenceFailed());

    store->failWrites = false;
    const auto signedOut = finish(manager->signOut());
    EXPECT_TRUE(signedOut->value);
    EXPECT_FALSE(manager->hasCredentialFailure());
    signIn(*manager);
    EXPECT_TRUE(manager->isAuthenticated());
}

TEST_F(ChatGPTSignInTest, QuittingEndsTheBrowserWaitAndAdmitsNothingNew) {
    followBrowser = false;
    const auto manager = makeManager();
    const auto signingIn = launch(main, manager->signIn());
    ASSERT_TRUE(pumpUntil(main, [&] { return openedURLs.size() == 1; }));
    manager->invalidateAuthorizationAttemptForApplicationTermination();
    const auto settled = launch(main, manager->settleForApplicationTermination());
    ASSERT_TRUE(pumpUntil(main, [&] { return signingIn->done && settled->done; }));
    EXPECT_TRUE(signingIn->failedWith<CancellationError>());
    EXPECT_TRUE(settled->value);
    EXPECT_TRUE(finish(manager->signIn())->failedWith<CancellationError>());
    EXPECT_TRUE(finish(manager->signOut())->failedWith<CancellationError>());
    EXPECT_TRUE(finish(manager->validAccessToken())->failedWith<ChatGPTAuthError>());
}

TEST_F(ChatGPTSignInTest, AStoredRevokedMarkerIsFinishedAtStart) {
    store->values.write(OAuthTokenEnvelope::revoked().encoded(), SecureCredentialAccount::chatGPTOAuthTokens);
    const auto manager = makeManager();
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_FALSE(manager->hasCredentialFailure());
    EXPECT_FALSE(store->read(SecureCredentialAccount::chatGPTOAuthTokens));

    // An active envelope with an empty access token is refused as corrupt.
    store->values.write(R"({"accessToken":"","expiresAtMilliseconds":0,"provider":"chatgpt","refreshToken":"r","schemaVersion":1,"state":"active"})",
                        SecureCredentialAccount::chatGPTOAuthTokens);
    const auto corrupt = makeManager();
    EXPECT_FALSE(corrupt->isAuthenticated());
    EXPECT_TRUE(corrupt->hasCredentialFailure());
}

TEST(ChatGPTOAuthSettings, TheProvidersValuesComeFromTheSettingsWhereSet) {
    AppConfig config;
    EXPECT_EQ(ChatGPTOAuthSettings::from(config), ChatGPTOAuthSettings());
    config.chatGPTOAuthIssuer = "https://id.example.com";
    config.chatGPTOAuthClientID = "app_Velloro";
    config.chatGPTOAuthAuthorizationParameters = "originator=velloro&prompt=login%20now";
    const ChatGPTOAuthSettings configured = ChatGPTOAuthSettings::from(config);
    EXPECT_EQ(configured.issuerBaseURL, "https://id.example.com");
    EXPECT_EQ(configured.clientID, "app_Velloro");
    EXPECT_EQ(configured.extraAuthorizationQueryItems,
              (std::vector<std::pair<std::string, std::string>>{{"originator", "velloro"}, {"prompt", "login now"}}));
    config.chatGPTOAuthAuthorizationParameters = "";
    EXPECT_TRUE(ChatGPTOAuthSettings::from(config).extraAuthorizationQueryItems.empty());
    EXPECT_EQ(AppConfig::fromJSON(config.toJSON()).chatGPTOAuthClientID, "app_Velloro");
}

TEST(ChatGPTAccountId, ReadsTheFirstClaimThatNamesAnAccount) {
    ManualExecutor main;
    ManualClock clock;
    testing::TemporaryDirectory support;
    ChatGPTAuthManager::Dependencies dependencies;
    dependencies.tokenFileURL = support / "chatgpt-auth.json";
    dependencies.credentialStore = std::make_shared<MemorySecureCredentialStore>();
    const auto manager = ChatGPTAuthManager::create(main, clock, std::move(dependencies));
    const auto token = [](const std::string& payload) { return testing::IdentityProviderStandIn::jsonWebToken(payload); };
    struct Case {
        std::string token;
        std::string accountId;
    };
    const Case cases[] = {
        {"no-dots", ""},
        {token(R"({"chatgpt_account_id":"top","organizations":[{"id":"org"}]})"), "top"},
        {token(R"({"https://api.openai.com/auth":{"chatgpt_account_id":"scoped"}})"), "scoped"},
        {token(R"({"organizations":[{"id":"org-1"},{"id":"org-2"}]})"), "org-1"},
        {token(R"({"organizations":["org-1"]})"), ""},
        {token(R"({"organizations":[]})"), ""},
        {token(R"({"other":1})"), ""},
        {token("[1,2]"), ""},
        {"a.!!!.c", ""},
        // A payload whose length is not a multiple of 4 is padded before decoding.
        {"x." + base64URLText(R"({"chatgpt_account_id":"ab"})") + ".y", "ab"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(manager->extractAccountId(entry.token), entry.accountId) << entry.token;
    }
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

// A listener whose requests the test hands in itself, to time the answers exactly.
class HandDrivenListener final : public OAuthLoopbackCallbackListening {
public:
    explicit HandDrivenListener(bool& cancelled) : cancelled_(cancelled) {}
    void start() override { started = true; }
    void cancel() override {
        cancelled_ = true;
        onReady = nullptr;
        onFailure = nullptr;
        onRequest = nullptr;
    }
    bool started = false;

private:
    bool& cancelled_;
};

TEST(ChatGPTCallbackTiming, AReservedCallbackSurvivesTheTimeOutAndLaterCallbacksAreTurnedAway) {
    ManualExecutor main;
    ManualClock clock;
    testing::TemporaryDirectory support;
    HandDrivenListener* listener = nullptr;
    bool listenerCancelled = false;
    std::string authorizationURL;
    ChatGPTAuthManager::Dependencies dependencies;
    dependencies.tokenFileURL = support / "chatgpt-auth.json";
    dependencies.credentialStore = std::make_shared<MemorySecureCredentialStore>();
    dependencies.provider.issuerBaseURL = "https://auth.example.com";
    dependencies.callbackListenerFactory = [&] {
        auto made = std::make_unique<HandDrivenListener>(listenerCancelled);
        listener = made.get();
        return made;
    };
    dependencies.browserOpener = [&authorizationURL](const std::string& url) { authorizationURL = url; };
    std::vector<std::string> exchangedCodes;
    dependencies.authorizationCodeExchange = [&exchangedCodes](std::string code, std::string) -> Task<ChatGPTOAuthTokenSet> {
        exchangedCodes.push_back(code);
        co_return ChatGPTOAuthTokenSet{"access", "refresh", 1e13, ""};
    };
    const auto manager = ChatGPTAuthManager::create(main, clock, std::move(dependencies));

    const auto signingIn = launch(main, manager->signIn());
    ASSERT_TRUE(pumpUntil(main, [&] { return listener != nullptr && listener->started; }));
    listener->onReady();
    const std::string state = queryOf(authorizationURL).at("state");
    const std::string head = "GET /auth/callback?code=the-code&state=" + state + " HTTP/1.1\r\nHost: localhost:1455\r\n\r\n";

    clock.advance(299s);
    std::vector<std::string> answers;
    std::function<void()> firstSent;
    listener->onRequest(head, [&](std::string bytes, std::function<void()> sent) {
        answers.push_back(std::move(bytes));
        firstSent = std::move(sent);
    });
    listener->onRequest(head, [&](std::string bytes, std::function<void()> sent) {
        answers.push_back(std::move(bytes));
        sent();
    });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(answers[0].find("<h2>Signed in to Velloro</h2><p>You can close this window.</p>"), std::string::npos);
    EXPECT_NE(answers[1].find("<h2>Sign-in already completing</h2><p>Return to Velloro to continue.</p>"), std::string::npos);

    // The browser got the page only after the 300th second: the reservation holds.
    clock.advance(2s);
    main.runUntilIdle();
    EXPECT_FALSE(signingIn->done);
    firstSent();
    ASSERT_TRUE(pumpUntil(main, [&] { return signingIn->done; }));
    EXPECT_TRUE(signingIn->value);
    EXPECT_EQ(exchangedCodes, std::vector<std::string>{"the-code"});
    EXPECT_TRUE(listenerCancelled);
    EXPECT_TRUE(manager->isAuthenticated());
}

}  // namespace
}  // namespace tandrel
