#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TandrelApp/CloudLLMAccess/ChatGPTLegacyTokenStore.hpp"
#include "TandrelApp/CloudLLMAccess/LegacyOAuthTokenFileStore.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoring.hpp"

namespace tandrel {

enum class OAuthCredentialProvider { chatGPT };

// The stored ChatGPT credential: compact JSON with sorted camelCase keys, absent fields omitted.
struct OAuthTokenEnvelope {
    enum class State { active, revoked };

    int schemaVersion = 1;
    OAuthCredentialProvider provider = OAuthCredentialProvider::chatGPT;
    State state = State::active;
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;
    std::optional<double> expiresAtMilliseconds;
    std::optional<std::string> accountID;

    bool operator==(const OAuthTokenEnvelope&) const = default;

    static OAuthTokenEnvelope revoked() {
        OAuthTokenEnvelope envelope;
        envelope.state = State::revoked;
        return envelope;
    }

    // The envelope itself when it is valid (schema 1; revoked without tokens; active with both
    // tokens and a finite, non-negative expiry); throws corruptCanonicalEnvelope otherwise.
    const OAuthTokenEnvelope& validated() const;
    std::string encoded() const;
    // Throws corruptCanonicalEnvelope for text that is not such an object.
    static OAuthTokenEnvelope decoded(const std::string& text);
};

// Reads, migrates, stores and removes the ChatGPT credential. The canonical copy lives in the
// secure credential store; the legacy file and legacy keyring items are read once, migrated and
// removed. Every write is verified by reading it back; a sign-out writes a revoked marker first and
// removes it last, so that an interrupted one is finished by the next resolve(). Never logs; throws
// OAuthCredentialPersistenceError or the store's SecureCredentialStoreError.
// Not thread-safe: one caller at a time (the sign-in manager on the main thread).
class OAuthCredentialPersistence {
public:
    static constexpr const char* legacyChatGPTAccounts[] = {"access_token", "refresh_token", "expires_at", "account_id"};

    OAuthCredentialPersistence(OAuthCredentialProvider provider, std::shared_ptr<SecureCredentialStoring> credentialStore,
                               std::shared_ptr<LegacyOAuthTokenFileStoring> legacyFileStore,
                               std::shared_ptr<ChatGPTLegacyTokenStoring> legacyChatGPTStore);

    // The credential to use at start-up after migration and clean-up; nothing when signed out.
    std::optional<OAuthTokenEnvelope> resolve();
    // Stores newly obtained tokens; a revoked envelope is refused unwritten.
    void persistActive(const OAuthTokenEnvelope& envelope);
    // Verified write of any valid envelope.
    void writeCanonical(const OAuthTokenEnvelope& envelope);
    // Removes every copy once the revoked marker is canonical, the marker last.
    void finishRevokedCleanup();

private:
    std::optional<OAuthTokenEnvelope> readCanonical();
    void cleanupLowerPrioritySources(const OAuthTokenEnvelope& canonical);
    void deleteLegacyChatGPTAccounts();

    OAuthCredentialProvider provider_;
    std::shared_ptr<SecureCredentialStoring> credentialStore_;
    std::shared_ptr<LegacyOAuthTokenFileStoring> legacyFileStore_;
    std::shared_ptr<ChatGPTLegacyTokenStoring> legacyChatGPTStore_;
};

// The active envelope a legacy "chatgpt-auth.json" holds; throws corruptLegacySource.
OAuthTokenEnvelope decodeLegacyOAuthFile(const std::string& bytes);

// Removes the credential of the retired calendar integration: its legacy file (whatever it holds)
// and its secure-store account, the account also when the file step failed; reports the first failure.
namespace ObsoleteGoogleCalendarCredentialCleanup {
void run(SecureCredentialStoring& credentialStore, LegacyOAuthTokenFileStoring& legacyFileStore);
}

}  // namespace tandrel
