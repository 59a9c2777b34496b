#include <gtest/gtest.h>

#include "Platform/SystemError.hpp"
#include "ConfigStoreTestFixture.hpp"
#include "TandrelApp/Configuration/ConfigStoreCredentialError.hpp"

namespace tandrel::testing {
namespace {

using ConfigStoreCredentials = ConfigStoreTest;
using Account = SecureCredentialAccount;
using Availability = SecureCredentialAvailability;

template <typename Error, typename Case>
void expectSaveFails(ConfigStore& store, const AppConfig& config, Case expected) {
    try {
        store.save(config);
        ADD_FAILURE() << "the save succeeded";
    } catch (const Error& error) {
        EXPECT_EQ(error.errorCase(), expected);
    }
}

TEST_F(ConfigStoreCredentials, APlaintextKeyMovesIntoTheCredentialStoreAndLeavesTheFile) {
    writeConfig(R"({"openai_api_key": "sk-plain", "user_name": "Ada", "config_schema_version": 3})");
    ConfigStore store = makeStore();
    const AppConfig config = store.load();
    EXPECT_EQ(config.openAIAPIKey, "sk-plain");
    EXPECT_EQ(config.userName, "Ada");
    EXPECT_EQ(credentials->values.read(Account::openAIAPIKey), "sk-plain");
    EXPECT_EQ(configBytes().find("openai_api_key"), std::string::npos);
    EXPECT_EQ(configBytes().find("sk-plain"), std::string::npos);
    EXPECT_EQ(store.credentialAvailability(Account::openAIAPIKey), Availability::available);
    EXPECT_EQ(store.credentialAvailability(Account::openRouterAPIKey), Availability::missing);
    EXPECT_NO_THROW(store.save(config));
}

TEST_F(ConfigStoreCredentials, AStoredSecretWinsOverADifferentPlaintextValue) {
    credentials->values.write("sk-stored", Account::openAIAPIKey);
    writeConfig(R"({"openai_api_key": "sk-plain"})");
    ConfigStore store = makeStore();
    EXPECT_EQ(store.load().openAIAPIKey, "sk-stored");
    EXPECT_EQ(credentials->values.read(Account::openAIAPIKey), "sk-stored");
    EXPECT_EQ(configBytes().find("openai_api_key"), std::string::npos);
}

TEST_F(ConfigStoreCredentials, AnEmptyProtectedKeyIsDroppedFromTheFileWithoutMigrating) {
    credentials->values.write("custom-stored", Account::customLLMAPIKey);
    writeConfig(R"({"custom_llm_api_key": ""})");
    ConfigStore store = makeStore();
    EXPECT_EQ(store.load().customLLMAPIKey, "custom-stored");
    EXPECT_EQ(configBytes().find("custom_llm_api_key"), std::string::npos);
}

TEST_F(ConfigStoreCredentials, AMalformedProtectedKeyMakesEverySecretUnavailableWithoutReadingTheStore) {
    credentials->values.write("token", Account::localAPIToken);
    writeConfig(R"({"local_api_token": 5})");
    ConfigStore store = makeStore();
    const int callsBefore = credentials->calls;
    const AppConfig config = store.load();
    EXPECT_EQ(credentials->calls - callsBefore, 2);  // only the clean-up of the obsolete account
    EXPECT_EQ(config.localAPIToken, "");
    for (const auto account : appConfigSecureCredentialAccounts) {
        EXPECT_EQ(store.credentialAvailability(account), Availability::unavailable);
    }
    expectSaveFails<ConfigStoreCredentialError>(store, config, ConfigStoreCredentialError::Case::invalidConfigSource);
}

TEST_F(ConfigStoreCredentials, PlaintextStaysWhereItIsWhileTheStoreCannotBeReadForOneOfItsAccounts) {
    credentials->failingReads = {Account::openRouterAPIKey, Account::localAPIToken};
    credentials->corruptReads = {Account::customLLMAPIKey};
    writeConfig(R"({"openai_api_key": "sk-openai", "openrouter_api_key": "sk-or"})");
    const std::string before = configBytes();
    ConfigStore store = makeStore();
    const AppConfig config = store.load();
    EXPECT_EQ(config.openAIAPIKey, "");
    EXPECT_EQ(config.openRouterAPIKey, "");
    EXPECT_EQ(store.credentialAvailability(Account::openAIAPIKey), Availability::migrationPending);
    EXPECT_EQ(store.credentialAvailability(Account::openRouterAPIKey), Availability::unavailable);
    EXPECT_EQ(store.credentialAvailability(Account::localAPIToken), Availability::unavailable);
    EXPECT_EQ(store.credentialAvailability(Account::customLLMAPIKey), Availability::corrupt);
    EXPECT_EQ(credentials->values.read(Account::openAIAPIKey), std::nullopt);
    EXPECT_EQ(configBytes(), before);
    expectSaveFails<ConfigStoreCredentialError>(store, config, ConfigStoreCredentialError::Case::protectedPlaintextPending);

    credentials->failingReads.clear();
    credentials->corruptReads.clear();
    const AppConfig migrated = makeStore().load();
    EXPECT_EQ(migrated.openAIAPIKey, "sk-openai");
    EXPECT_EQ(migrated.openRouterAPIKey, "sk-or");
}

TEST_F(ConfigStoreCredentials, AReadFailureOfAnAccountWithoutPlaintextDoesNotStopTheOthers) {
    credentials->failingReads = {Account::customLLMAPIKey};
    writeConfig(R"({"openai_api_key": "sk-openai"})");
    ConfigStore store = makeStore();
    EXPECT_EQ(store.load().openAIAPIKey, "sk-openai");
    EXPECT_EQ(credentials->values.read(Account::openAIAPIKey), "sk-openai");
    EXPECT_EQ(store.credentialAvailability(Account::customLLMAPIKey), Availability::unavailable);
}

TEST_F(ConfigStoreCredentials, AFailedMigrationIsUndoneAndLeavesTheFileAsItWas) {
    credentials->mismatchedWrites = {Account::openRouterAPIKey};
    writeConfig(R"({"openai_api_key": "sk-openai", "openrouter_api_key": "sk-or"})");
    const std::string before = configBytes();
    ConfigStore store = makeStore();
    const AppConfig config = store.load();
    EXPECT_EQ(configBytes(), before);
    EXPECT_EQ(credentials->values.read(Account::openAIAPIKey), std::nullopt);
    EXPECT_EQ(credentials->values.read(Account::openRouterAPIKey), std::nullopt);
    EXPECT_EQ(store.credentialAvailability(Account::openAIAPIKey), Availability::migrationPending);
    EXPECT_EQ(config.openAIAPIKey, "");
}

TEST_F(ConfigStoreCredentials, SavingUnchangedSecretsMakesNoCredentialStoreCall) {
    credentials->values.write("sk-stored", Account::openAIAPIKey);
    ConfigStore store = makeStore();
    AppConfig config = store.load();
    config.userName = "Ada";
    const int callsBefore = credentials->calls;
    store.save(config);
    EXPECT_EQ(credentials->calls, callsBefore);
}

TEST_F(ConfigStoreCredentials, AnAccountThatCouldNotBeReadIsLeftAloneByASave) {
    credentials->values.write("sk-stored", Account::openAIAPIKey);
    credentials->failingReads = {Account::openAIAPIKey};
    ConfigStore store = makeStore();
    const AppConfig config = store.load();
    credentials->failingReads.clear();
    store.save(config);
    EXPECT_EQ(credentials->values.read(Account::openAIAPIKey), "sk-stored");
}

TEST_F(ConfigStoreCredentials, AnEmptiedSecretDeletesItsItem) {
    credentials->values.write("sk-stored", Account::openRouterAPIKey);
    ConfigStore store = makeStore();
    AppConfig config = store.load();
    config.openRouterAPIKey.clear();
    store.save(config);
    EXPECT_EQ(credentials->values.read(Account::openRouterAPIKey), std::nullopt);
    EXPECT_EQ(store.credentialAvailability(Account::openRouterAPIKey), Availability::missing);
}

TEST_F(ConfigStoreCredentials, AReadBackMismatchRollsBackAndReportsVerificationFailed) {
    credentials->values.write("sk-old", Account::openAIAPIKey);
    ConfigStore store = makeStore();
    AppConfig config = store.load();
    store.save(config);
    const std::string before = configBytes();

    config.localAPIToken = "new-token";
    config.openAIAPIKey = "sk-new";
    config.userName = "Ada";
    credentials->mismatchedWrites = {Account::openAIAPIKey};
    expectSaveFails<SecureCredentialStoreError>(store, config, SecureCredentialStoreError::Case::verificationFailed);

    EXPECT_EQ(credentials->values.read(Account::openAIAPIKey), "sk-old");
    EXPECT_EQ(credentials->values.read(Account::localAPIToken), std::nullopt);
    EXPECT_EQ(configBytes(), before);
    EXPECT_EQ(store.credentialAvailability(Account::openAIAPIKey), Availability::available);
    EXPECT_EQ(store.credentialAvailability(Account::localAPIToken), Availability::missing);
}

TEST_F(ConfigStoreCredentials, AFailedFileWriteRollsBackTheSecretsItCommitted) {
    ConfigStore store = makeStore([] { throw platform::SystemError(ENOSPC, "injected"); });
    AppConfig config = store.load();
    config.customLLMAPIKey = "custom-new";
    EXPECT_THROW(store.save(config), platform::SystemError);
    EXPECT_EQ(credentials->values.read(Account::customLLMAPIKey), std::nullopt);
    EXPECT_EQ(store.credentialAvailability(Account::customLLMAPIKey), Availability::missing);
}

TEST_F(ConfigStoreCredentials, AFailedRollbackMarksTheAccountUnavailable) {
    credentials->values.write("sk-old", Account::openAIAPIKey);
    ConfigStore store = makeStore([this] {
        credentials->failingWrites = {Account::openAIAPIKey};  // so that writing back "sk-old" fails too
        throw platform::SystemError(EIO, "injected");
    });
    AppConfig config = store.load();
    config.openAIAPIKey = "sk-new";
    expectSaveFails<ConfigStoreCredentialError>(store, config, ConfigStoreCredentialError::Case::credentialRollbackFailed);
    EXPECT_EQ(store.credentialAvailability(Account::openAIAPIKey), Availability::unavailable);
}

}  // namespace
}  // namespace tandrel::testing
