#include "TandrelApp/CloudLLMAccess/OAuthCredentialPersistence.hpp"

#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "TandrelApp/CloudLLMAccess/OAuthCredentialPersistenceError.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreError.hpp"

namespace tandrel {
namespace {

using Json = nlohmann::json;
using PersistenceError = OAuthCredentialPersistenceError;

std::optional<std::string> optionalString(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        throw PersistenceError::corruptCanonicalEnvelope();
    }
    return found->get<std::string>();
}

// A decimal number that fills the whole text, finite and not negative.
std::optional<double> legacyExpiry(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

OAuthTokenEnvelope activeEnvelope(std::string accessToken, std::string refreshToken, double expiry,
                                  std::optional<std::string> accountID) {
    OAuthTokenEnvelope envelope;
    envelope.accessToken = std::move(accessToken);
    envelope.refreshToken = std::move(refreshToken);
    envelope.expiresAtMilliseconds = expiry;
    envelope.accountID = std::move(accountID);
    return envelope;
}

}  // namespace

const OAuthTokenEnvelope& OAuthTokenEnvelope::validated() const {
    bool valid = schemaVersion == 1;
    if (state == State::revoked) {
        valid = valid && !accessToken && !refreshToken && !expiresAtMilliseconds && !accountID;
    } else {
        valid = valid && accessToken && !accessToken->empty() && refreshToken && !refreshToken->empty() &&
                expiresAtMilliseconds && std::isfinite(*expiresAtMilliseconds) && *expiresAtMilliseconds >= 0;
    }
    if (!valid) {
        throw PersistenceError::corruptCanonicalEnvelope();
    }
    return *this;
}

std::string OAuthTokenEnvelope::encoded() const {
    Json object = Json::object();
    object["schemaVersion"] = schemaVersion;
    object["provider"] = "chatgpt";
    object["state"] = state == State::active ? "active" : "revoked";
    if (accessToken) {
        object["accessToken"] = *accessToken;
    }
    if (refreshToken) {
        object["refreshToken"] = *refreshToken;
    }
    if (expiresAtMilliseconds) {
        object["expiresAtMilliseconds"] = *expiresAtMilliseconds;
    }
    if (accountID) {
        object["accountID"] = *accountID;
    }
    // nlohmann's object keeps its keys sorted, so equal envelopes give equal text.
    try {
        return object.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        throw PersistenceError::corruptCanonicalEnvelope();
    }
}

OAuthTokenEnvelope OAuthTokenEnvelope::decoded(const std::string& text) {
    const Json object = Json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        throw PersistenceError::corruptCanonicalEnvelope();
    }
    const auto schema = object.find("schemaVersion");
    const auto provider = object.find("provider");
    const auto state = object.find("state");
    if (schema == object.end() || !schema->is_number_integer() || provider == object.end() || !provider->is_string() ||
        *provider != "chatgpt" || state == object.end() || !state->is_string() || (*state != "active" && *state != "revoked")) {
        throw PersistenceError::corruptCanonicalEnvelope();
    }
    OAuthTokenEnvelope envelope;
    envelope.schemaVersion = schema->get<int>();
    envelope.state = *state == "active" ? State::active : State::revoked;
    envelope.accessToken = optionalString(object, "accessToken");
    envelope.refreshToken = optionalString(object, "refreshToken");
    envelope.accountID = optionalString(object, "accountID");
    if (const auto expiry = object.find("expiresAtMilliseconds"); expiry != object.end() && !expiry->is_null()) {
        if (!expiry->is_number()) {
            throw PersistenceError::corruptCanonicalEnvelope();
        }
        envelope.expiresAtMilliseconds = expiry->get<double>();
    }
    return envelope;
}

OAuthTokenEnvelope decodeLegacyOAuthFile(const std::string& bytes) {
    const Json object = Json::parse(bytes, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        throw PersistenceError::corruptLegacySource();
    }
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_string()) {
            return std::nullopt;
        }
        return found->get<std::string>();
    };
    const std::optional<std::string> accessToken = text("access_token");
    const std::optional<std::string> refreshToken = text("refresh_token");
    const std::optional<std::string> expiresAt = text("expires_at");
    const std::optional<double> expiry = expiresAt ? legacyExpiry(*expiresAt) : std::nullopt;
    if (!accessToken || accessToken->empty() || !refreshToken || refreshToken->empty() || !expiry) {
        throw PersistenceError::corruptLegacySource();
    }
    return activeEnvelope(*accessToken, *refreshToken, *expiry, text("account_id"));
}

OAuthCredentialPersistence::OAuthCredentialPersistence(OAuthCredentialProvider provider,
                                                       std::shared_ptr<SecureCredentialStoring> credentialStore,
                                                       std::shared_ptr<LegacyOAuthTokenFileStoring> legacyFileStore,
                                                       std::shared_ptr<ChatGPTLegacyTokenStoring> legacyChatGPTStore)
    : provider_(provider),
      credentialStore_(std::move(credentialStore)),
      legacyFileStore_(std::move(legacyFileStore)),
      legacyChatGPTStore_(std::move(legacyChatGPTStore)) {}

std::optional<OAuthTokenEnvelope> OAuthCredentialPersistence::readCanonical() {
    const std::optional<std::string> text = credentialStore_->read(SecureCredentialAccount::chatGPTOAuthTokens);
    if (!text) {
        return std::nullopt;
    }
    OAuthTokenEnvelope envelope = OAuthTokenEnvelope::decoded(*text);
    envelope.validated();
    return envelope;
}

void OAuthCredentialPersistence::writeCanonical(const OAuthTokenEnvelope& envelope) {
    const std::string text = envelope.validated().encoded();
    credentialStore_->write(text, SecureCredentialAccount::chatGPTOAuthTokens);
    if (credentialStore_->read(SecureCredentialAccount::chatGPTOAuthTokens) != std::optional<std::string>(text)) {
        throw PersistenceError::canonicalVerificationFailed();
    }
    if (readCanonical() != std::optional<OAuthTokenEnvelope>(envelope)) {
        throw PersistenceError::canonicalVerificationFailed();
    }
}

void OAuthCredentialPersistence::persistActive(const OAuthTokenEnvelope& envelope) {
    if (envelope.validated().state == OAuthTokenEnvelope::State::revoked) {
        throw PersistenceError::corruptCanonicalEnvelope();
    }
    writeCanonical(envelope);
}

std::optional<OAuthTokenEnvelope> OAuthCredentialPersistence::resolve() {
    const std::optional<OAuthTokenEnvelope> canonical = readCanonical();
    if (!canonical) {
        if (const std::optional<LegacyOAuthFileSource> file = legacyFileStore_->read()) {
            const OAuthTokenEnvelope migrated = decodeLegacyOAuthFile(file->data);
            writeCanonical(migrated);
            legacyFileStore_->deleteIfMatching(*file);
            deleteLegacyChatGPTAccounts();
            return migrated;
        }
        if (!legacyChatGPTStore_) {
            return std::nullopt;
        }
        std::optional<std::string> values[4];
        for (std::size_t index = 0; index < 4; ++index) {
            values[index] = legacyChatGPTStore_->read(legacyChatGPTAccounts[index]);
        }
        if (!values[0] && !values[1] && !values[2] && !values[3]) {
            return std::nullopt;
        }
        const std::optional<double> expiry = values[2] ? legacyExpiry(*values[2]) : std::nullopt;
        if (!values[0] || values[0]->empty() || !values[1] || values[1]->empty() || !expiry) {
            throw PersistenceError::corruptLegacySource();
        }
        const OAuthTokenEnvelope migrated = activeEnvelope(*values[0], *values[1], *expiry, values[3]);
        writeCanonical(migrated);
        deleteLegacyChatGPTAccounts();
        return migrated;
    }
    if (canonical->state == OAuthTokenEnvelope::State::revoked) {
        finishRevokedCleanup();
        return std::nullopt;
    }
    cleanupLowerPrioritySources(*canonical);
    return canonical;
}

void OAuthCredentialPersistence::cleanupLowerPrioritySources(const OAuthTokenEnvelope& canonical) {
    legacyFileStore_->deleteIfPresent(
        [](const std::string& bytes) {
            decodeLegacyOAuthFile(bytes);
            return true;
        },
        [&canonical](const std::string& bytes) { return decodeLegacyOAuthFile(bytes) == canonical; });
    deleteLegacyChatGPTAccounts();
}

void OAuthCredentialPersistence::deleteLegacyChatGPTAccounts() {
    if (!legacyChatGPTStore_) {
        return;
    }
    for (const char* account : legacyChatGPTAccounts) {
        legacyChatGPTStore_->remove(account);
    }
}

void OAuthCredentialPersistence::finishRevokedCleanup() {
    legacyFileStore_->deleteIfPresent([](const std::string&) { return true; },
                                      [](const std::string& bytes) {
                                          decodeLegacyOAuthFile(bytes);
                                          return true;
                                      });
    deleteLegacyChatGPTAccounts();
    credentialStore_->remove(SecureCredentialAccount::chatGPTOAuthTokens);
    if (credentialStore_->read(SecureCredentialAccount::chatGPTOAuthTokens)) {
        throw PersistenceError::canonicalVerificationFailed();
    }
}

namespace ObsoleteGoogleCalendarCredentialCleanup {

void run(SecureCredentialStoring& credentialStore, LegacyOAuthTokenFileStoring& legacyFileStore) {
    std::exception_ptr fileFailure;
    try {
        legacyFileStore.deleteIfPresent([](const std::string&) { return true; }, [](const std::string&) { return true; });
    } catch (...) {
        fileFailure = std::current_exception();
    }
    std::exception_ptr storeFailure;
    try {
        credentialStore.remove(SecureCredentialAccount::obsoleteGoogleCalendarOAuthTokens);
        if (credentialStore.read(SecureCredentialAccount::obsoleteGoogleCalendarOAuthTokens)) {
            throw PersistenceError::canonicalVerificationFailed();
        }
    } catch (...) {
        storeFailure = std::current_exception();
    }
    if (fileFailure) {
        std::rethrow_exception(fileFailure);
    }
    if (storeFailure) {
        std::rethrow_exception(storeFailure);
    }
}

}  // namespace ObsoleteGoogleCalendarCredentialCleanup

}  // namespace tandrel
