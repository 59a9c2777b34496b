#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "TandrelApp/Configuration/ConfigStore.hpp"
#include "TandrelApp/ConfigurationTestSupport.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreError.hpp"
#include "TandrelApp/Credentials/SystemSecureCredentialStore.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel {
namespace {

constexpr const char* testService = "com.halvix.velloro.tests.secure-credentials";

// The item layout the store uses, to look at items from outside it.
const SecretSchema* credentialSchema() {
    static const SecretSchema schema = {
        "com.pavik.tandrel.SecureCredential",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// What the Secret Service holds for the account, looked up by its attributes alone.
std::optional<std::string> itemSecret(const char* account) {
    gchar* secret = secret_password_lookup_sync(credentialSchema(), nullptr, nullptr, "service", testService, "account", account, nullptr);
    if (secret == nullptr) {
        return std::nullopt;
    }
    std::string text(secret);
    secret_password_free(secret);
    return text;
}

class SecretServiceStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("VELLORO_INSIDE_PRIVATE_BUS") == nullptr) {
            TANDREL_MISSING_SERVICE("needs the private keyring of run-with-gnome-keyring");
        }
        for (const auto account : allSecureCredentialAccounts) {
            store.remove(account);
        }
    }
    SystemSecureCredentialStore store{testService};
};

TEST_F(SecretServiceStore, WritesUpdatesReadsAndDeletesItems) {
    EXPECT_EQ(store.read(SecureCredentialAccount::openAIAPIKey), std::nullopt);
    EXPECT_NO_THROW(store.remove(SecureCredentialAccount::openAIAPIKey));

    store.write("sk-first", SecureCredentialAccount::openAIAPIKey);
    store.write("sk-second ✓", SecureCredentialAccount::openAIAPIKey);
    EXPECT_EQ(store.read(SecureCredentialAccount::openAIAPIKey), "sk-second ✓");
    EXPECT_EQ(itemSecret("openai-api-key"), "sk-second ✓");
    EXPECT_EQ(store.read(SecureCredentialAccount::openRouterAPIKey), std::nullopt);
    EXPECT_EQ(SystemSecureCredentialStore("com.halvix.velloro.other").read(SecureCredentialAccount::openAIAPIKey), std::nullopt);

    store.remove(SecureCredentialAccount::openAIAPIKey);
    EXPECT_EQ(store.read(SecureCredentialAccount::openAIAPIKey), std::nullopt);
    EXPECT_EQ(itemSecret("openai-api-key"), std::nullopt);
}

TEST_F(SecretServiceStore, AnItemThatIsNotTextIsCorruptUntilOverwritten) {
    const char bytes[] = {'\xff', '\xfe', 'k'};
    SecretValue* value = secret_value_new(bytes, sizeof bytes, "application/octet-stream");
    ASSERT_TRUE(secret_password_store_binary_sync(credentialSchema(), SECRET_COLLECTION_DEFAULT, "test", value, nullptr, nullptr,
                                                  "service", testService, "account", "custom-llm-api-key", nullptr));
    secret_value_unref(value);
    try {
        store.read(SecureCredentialAccount::customLLMAPIKey);
        FAIL() << "read a corrupt item";
    } catch (const SecureCredentialStoreError& error) {
        EXPECT_EQ(error.errorCase(), SecureCredentialStoreError::Case::corrupt);
    }
    store.write("replaced", SecureCredentialAccount::customLLMAPIKey);
    EXPECT_EQ(store.read(SecureCredentialAccount::customLLMAPIKey), "replaced");
}

TEST_F(SecretServiceStore, TheSettingsStoreMovesAPlaintextKeyIntoTheKeyring) {
    testing::TemporaryDirectory directory;
    const auto configURL = directory.path() / "config.json";
    testing::writeFile(configURL, R"({"openrouter_api_key": "sk-or-plain"})");
    ConfigStore configStore(configURL, std::make_shared<SystemSecureCredentialStore>(testService));
    AppConfig config = configStore.load();
    EXPECT_EQ(config.openRouterAPIKey, "sk-or-plain");
    EXPECT_EQ(itemSecret("openrouter-api-key"), "sk-or-plain");
    EXPECT_EQ(testing::readFile(configURL).find("sk-or-plain"), std::string::npos);

    config.openRouterAPIKey.clear();
    configStore.save(config);
    EXPECT_EQ(itemSecret("openrouter-api-key"), std::nullopt);
    EXPECT_EQ(configStore.credentialAvailability(SecureCredentialAccount::openRouterAPIKey), SecureCredentialAvailability::missing);
}

}  // namespace
}  // namespace tandrel
