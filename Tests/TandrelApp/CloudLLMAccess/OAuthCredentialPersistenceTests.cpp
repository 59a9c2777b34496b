#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "TandrelApp/CloudLLMAccess/OAuthCredentialPersistence.hpp"
#include "TandrelApp/CloudLLMAccess/OAuthCredentialPersistenceError.hpp"
#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreError.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using PersistenceCase = OAuthCredentialPersistenceError::Case;

// Legacy per-value items of an earlier version, in memory.
class LegacyItems final : public ChatGPTLegacyTokenStoring {
public:
    std::optional<std::string> read(const std::string& account) override {
        reads.push_back(account);
        const auto found = items.find(account);
        return found == items.end() ? std::nullopt : std::optional(found->second);
    }
    void remove(const std::string& account) override { items.erase(account); }
    std::map<std::string, std::string> items;
    std::vector<std::string> reads;
};

// A store whose read-back differs from what was written.
class AlteringStore final : public SecureCredentialStoring {
public:
    std::optional<std::string> read(SecureCredentialAccount) override { return value ? std::optional(*value + " ") : std::nullopt; }
    void write(std::string_view text, SecureCredentialAccount) override { value = std::string(text); }
    void remove(SecureCredentialAccount) override {}
    std::optional<std::string> value;
};

OAuthTokenEnvelope active(const std::string& access = "access") {
    OAuthTokenEnvelope envelope;
    envelope.accessToken = access;
    envelope.refreshToken = "refresh";
    envelope.expiresAtMilliseconds = 1'900'000'000'000.0;
    envelope.accountID = "acct";
    return envelope;
}

template <class Body>
std::optional<PersistenceCase> failureCaseOf(Body&& body) {
    try {
        body();
    } catch (const OAuthCredentialPersistenceError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

TEST(OAuthTokenEnvelope, IsValidOnlyInItsTwoShapes) {
    const auto valid = [](const OAuthTokenEnvelope& envelope) { return !failureCaseOf([&] { envelope.validated(); }); };
    EXPECT_TRUE(valid(active()));
    EXPECT_TRUE(valid(OAuthTokenEnvelope::revoked()));
    OAuthTokenEnvelope withoutAccount = active();
    withoutAccount.accountID.reset();
    EXPECT_TRUE(valid(withoutAccount));
    OAuthTokenEnvelope expiredAtZero = active();
    expiredAtZero.expiresAtMilliseconds = 0;
    EXPECT_TRUE(valid(expiredAtZero));

    OAuthTokenEnvelope schema2 = active();
    schema2.schemaVersion = 2;
    OAuthTokenEnvelope revokedWithToken = OAuthTokenEnvelope::revoked();
    revokedWithToken.accessToken = "a";
    OAuthTokenEnvelope negative = active();
    negative.expiresAtMilliseconds = -1;
    OAuthTokenEnvelope noExpiry = active();
    noExpiry.expiresAtMilliseconds.reset();
    OAuthTokenEnvelope emptyRefresh = active();
    emptyRefresh.refreshToken = "";
    for (const OAuthTokenEnvelope* invalid : {&schema2, &revokedWithToken, &negative, &noExpiry, &emptyRefresh}) {
        EXPECT_FALSE(valid(*invalid));
    }
    EXPECT_EQ(OAuthTokenEnvelope::revoked().encoded(), R"({"provider":"chatgpt","schemaVersion":1,"state":"revoked"})");
    EXPECT_EQ(OAuthTokenEnvelope::decoded(active().encoded()), active());
    EXPECT_EQ(OAuthTokenEnvelope::decoded(R"({"schemaVersion":1,"provider":"chatgpt","state":"revoked","accessToken":null,"x":1})"),
              OAuthTokenEnvelope::revoked());
    for (const char* text : {"[]", "{}", R"({"schemaVersion":1,"provider":"other","state":"active"})",
                             R"({"schemaVersion":1,"provider":"chatgpt","state":"paused"})", "not json"}) {
        EXPECT_EQ(failureCaseOf([&] { OAuthTokenEnvelope::decoded(text); }), PersistenceCase::corruptCanonicalEnvelope) << text;
    }
}

TEST(LegacyOAuthFile, DecodesByTheLegacyRules) {
    const OAuthTokenEnvelope decoded =
        decodeLegacyOAuthFile(R"({"access_token":"a","refresh_token":"r","expires_at":"1700000000000.5","account_id":7,"x":1})");
    EXPECT_EQ(decoded.accessToken, "a");
    EXPECT_EQ(decoded.expiresAtMilliseconds, 1700000000000.5);
    EXPECT_FALSE(decoded.accountID);
    for (const char* text : {R"({"access_token":"a","refresh_token":"r","expires_at":1700000000000})",
                             R"({"access_token":"a","refresh_token":"r","expires_at":" 1"})",
                             R"({"access_token":"a","refresh_token":"r","expires_at":"1x"})",
                             R"({"access_token":"a","refresh_token":"r","expires_at":"-1"})",
                             R"({"access_token":"","refresh_token":"r","expires_at":"1"})", "[1]", "{"}) {
        EXPECT_EQ(failureCaseOf([&] { decodeLegacyOAuthFile(text); }), PersistenceCase::corruptLegacySource) << text;
    }
}

class CredentialPersistenceTest : public ::testing::Test {
protected:
    OAuthCredentialPersistence persistence() {
        return OAuthCredentialPersistence(OAuthCredentialProvider::chatGPT, store, fileStore, legacyItems);
    }
    void writeLegacyFile(const std::string& text) {
        fs::create_directories(folder);
        {
            std::ofstream out(file);
            out << text;
        }
        ::chmod(file.c_str(), 0600);
    }

    testing::TemporaryDirectory scratch;
    fs::path folder = scratch / "support";
    fs::path file = folder / "chatgpt-auth.json";
    std::shared_ptr<MemorySecureCredentialStore> store = std::make_shared<MemorySecureCredentialStore>();
    std::shared_ptr<POSIXLegacyOAuthTokenFileStore> fileStore = std::make_shared<POSIXLegacyOAuthTokenFileStore>(file);
    std::shared_ptr<LegacyItems> legacyItems = std::make_shared<LegacyItems>();
};

TEST_F(CredentialPersistenceTest, ALegacyFileWinsOverLegacyItemsAndBothAreRemoved) {
    writeLegacyFile(R"({"access_token":"file-a","refresh_token":"file-r","expires_at":"5"})");
    legacyItems->items = {{"access_token", "item-a"}, {"refresh_token", "item-r"}, {"expires_at", "6"}};
    const std::optional<OAuthTokenEnvelope> resolved = persistence().resolve();
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->accessToken, "file-a");
    EXPECT_EQ(store->read(SecureCredentialAccount::chatGPTOAuthTokens), resolved->encoded());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(legacyItems->items.empty());
    EXPECT_TRUE(legacyItems->reads.empty()) << "lower sources are deleted unread";
}

TEST_F(CredentialPersistenceTest, LegacyItemsMigrateWhenComplete) {
    EXPECT_FALSE(persistence().resolve());
    legacyItems->items = {{"account_id", "acct"}};
    EXPECT_EQ(failureCaseOf([&] { persistence().resolve(); }), PersistenceCase::corruptLegacySource);
    legacyItems->items = {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_at", "6"}, {"account_id", "acct"}};
    const std::optional<OAuthTokenEnvelope> resolved = persistence().resolve();
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->accountID, "acct");
    EXPECT_TRUE(legacyItems->items.empty());
}

TEST_F(CredentialPersistenceTest, AnActiveCanonicalEnvelopeCleansUpLowerCopies) {
    persistence().persistActive(active());
    writeLegacyFile("{broken");
    EXPECT_EQ(failureCaseOf([&] { persistence().resolve(); }), PersistenceCase::corruptLegacySource);
    EXPECT_TRUE(fs::exists(file));
    writeLegacyFile(R"({"access_token":"other","refresh_token":"r","expires_at":"1"})");
    EXPECT_EQ(persistence().resolve(), std::optional(active()));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(CredentialPersistenceTest, ARevokedMarkerIsFinishedByResolve) {
    writeLegacyFile("anything at all");
    legacyItems->items = {{"access_token", "a"}};
    persistence().writeCanonical(OAuthTokenEnvelope::revoked());
    EXPECT_FALSE(persistence().resolve());
    EXPECT_FALSE(store->read(SecureCredentialAccount::chatGPTOAuthTokens));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(legacyItems->items.empty());
}

TEST_F(CredentialPersistenceTest, WritesAreVerifiedAndRevokedEnvelopesAreNotActive) {
    EXPECT_EQ(failureCaseOf([&] { persistence().persistActive(OAuthTokenEnvelope::revoked()); }), PersistenceCase::corruptCanonicalEnvelope);
    EXPECT_FALSE(store->read(SecureCredentialAccount::chatGPTOAuthTokens));
    OAuthCredentialPersistence altering(OAuthCredentialProvider::chatGPT, std::make_shared<AlteringStore>(), fileStore, nullptr);
    EXPECT_EQ(failureCaseOf([&] { altering.persistActive(active()); }), PersistenceCase::canonicalVerificationFailed);
}

TEST_F(CredentialPersistenceTest, TheObsoleteCalendarCleanupRemovesItsAccountEvenWhenTheFileStepFails) {
    const fs::path calendarFile = folder / "google-calendar-auth.json";
    POSIXLegacyOAuthTokenFileStore calendarStore(calendarFile);
    store->write("old", SecureCredentialAccount::obsoleteGoogleCalendarOAuthTokens);
    fs::create_directories(folder);
    {
        std::ofstream out(calendarFile);
        out << "{}";
    }
    ::chmod(calendarFile.c_str(), 0644);
    EXPECT_EQ(failureCaseOf([&] { ObsoleteGoogleCalendarCredentialCleanup::run(*store, calendarStore); }), PersistenceCase::unsafeLegacySource);
    EXPECT_FALSE(store->read(SecureCredentialAccount::obsoleteGoogleCalendarOAuthTokens));
    ::chmod(calendarFile.c_str(), 0600);
    ObsoleteGoogleCalendarCredentialCleanup::run(*store, calendarStore);
    EXPECT_FALSE(fs::exists(calendarFile));
}

}  // namespace
}  // namespace tandrel
