#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/SystemClock.hpp"
#include "IdentityProviderStandIn.hpp"
#include "Support/SignInTestSupport.hpp"
#include "TandrelApp/CloudLLMAccess/ChatGPTAuthManager.hpp"
#include "TandrelApp/Credentials/SystemSecureCredentialStore.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

constexpr const char* testService = "com.halvix.velloro.tests.chatgpt-sign-in";

// The sign-in against the Secret Service of the private keyring session that
// run-with-gnome-keyring starts.
class KeyringSignIn : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("VELLORO_INSIDE_PRIVATE_BUS") == nullptr) {
            TANDREL_MISSING_SERVICE("needs the private keyring of run-with-gnome-keyring");
        }
        store->remove(SecureCredentialAccount::chatGPTOAuthTokens);
    }

    std::shared_ptr<ChatGPTAuthManager> makeManager() {
        ChatGPTAuthManager::Dependencies dependencies;
        dependencies.tokenFileURL = support / "chatgpt-auth.json";
        dependencies.credentialStore = store;
        dependencies.callbackPort = port;
        dependencies.provider.issuerBaseURL = provider.baseURL();
        dependencies.browserOpener = [this](const std::string& url) { browser.open(url); };
        return ChatGPTAuthManager::create(main, SystemClock::shared(), std::move(dependencies));
    }

    ManualExecutor main;
    testing::IdentityProviderStandIn provider;
    testing::TemporaryDirectory support;
    std::uint16_t port = testing::freeLoopbackPort();
    std::shared_ptr<SystemSecureCredentialStore> store = std::make_shared<SystemSecureCredentialStore>(testService);
    testing::FollowingBrowser browser;
};

TEST_F(KeyringSignIn, AFullSignInStoresTheEnvelopeInTheKeyringAndARestartResolvesIt) {
    auto manager = makeManager();
    ASSERT_FALSE(manager->isAuthenticated());
    const auto signIn = testing::launch(main, manager->signIn());
    ASSERT_TRUE(testing::pumpUntil(main, [&] { return signIn->done; }));
    ASSERT_FALSE(signIn->error) << "sign-in failed";
    EXPECT_TRUE(manager->isAuthenticated());

    const std::optional<std::string> stored = store->read(SecureCredentialAccount::chatGPTOAuthTokens);
    ASSERT_TRUE(stored);
    const OAuthTokenEnvelope envelope = OAuthTokenEnvelope::decoded(*stored);
    EXPECT_EQ(envelope.state, OAuthTokenEnvelope::State::active);
    EXPECT_EQ(envelope.accessToken, provider.lastAccessToken());
    EXPECT_EQ(envelope.refreshToken, provider.lastRefreshToken());
    EXPECT_EQ(envelope.accountID, "account-42");
    EXPECT_EQ(*stored, envelope.encoded());

    manager.reset();
    const auto restarted = makeManager();
    EXPECT_TRUE(restarted->isAuthenticated());
    EXPECT_EQ(restarted->tokenEnvelope(), std::optional(envelope));
    const auto token = testing::launch(main, restarted->validAccessToken());
    ASSERT_TRUE(testing::pumpUntil(main, [&] { return token->done; }));
    ASSERT_TRUE(token->value);
    EXPECT_EQ(token->value->token, provider.lastAccessToken());
    EXPECT_EQ(provider.refreshCount(), 0u);

    // Signing out leaves nothing in the keyring.
    const auto signOut = testing::launch(main, restarted->signOut());
    ASSERT_TRUE(testing::pumpUntil(main, [&] { return signOut->done; }));
    EXPECT_FALSE(signOut->error);
    EXPECT_FALSE(store->read(SecureCredentialAccount::chatGPTOAuthTokens));
}

TEST_F(KeyringSignIn, ALegacyTokenFileMigratesIntoTheKeyringAndLeavesTheDisk) {
    const auto file = support / "chatgpt-auth.json";
    {
        std::ofstream out(file);
        out << R"({"access_token":"legacy-access","refresh_token":"legacy-refresh","expires_at":"1900000000000","account_id":"acct"})";
    }
    ::chmod(file.c_str(), 0600);
    const auto manager = makeManager();
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(support / ".chatgpt-auth.json.oauth-delete"));
    const std::optional<std::string> stored = store->read(SecureCredentialAccount::chatGPTOAuthTokens);
    ASSERT_TRUE(stored);
    const OAuthTokenEnvelope envelope = OAuthTokenEnvelope::decoded(*stored);
    EXPECT_EQ(envelope.accessToken, "legacy-access");
    EXPECT_EQ(envelope.refreshToken, "legacy-refresh");
    EXPECT_EQ(envelope.expiresAtMilliseconds, 1900000000000.0);
    EXPECT_EQ(envelope.accountID, "acct");
}

}  // namespace
}  // namespace tandrel
