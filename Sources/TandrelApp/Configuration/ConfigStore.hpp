#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/EgressRevocationTarget.hpp"
#include "TandrelApp/Credentials/SecureCredentialAvailability.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoring.hpp"

namespace tandrel {

// The only reader and writer of "config.json". Safe against a second process on the same file (a
// flock on "config.json.lock"), a crash in the middle of a write (a synced staging file renamed into
// place) and a settings file that is not the user's own private regular file (refused). The four
// secrets go to the secure credential store, never to the file; a failed withdrawal of sharing is
// recorded in "config.json.egress-revoked" and applied at every load until a save succeeds.
// Thread-safe: every operation runs under `operationLock()` and the file lock. An operation never
// calls another locked operation of the store.
class ConfigStore {
public:
    using Hook = std::function<void()>;

    // Touches no file. Without a credential store it uses SecureCredentialStoreFactory::applicationDefault().
    // The hooks let a test fail or stop a save at a fixed step: `beforeConfigCommit` runs after the staged
    // file is synced and before it replaces "config.json", `afterConfigInstall` right after, and
    // `beforeRevocationFallbackRemoval` before the fallback file is removed.
    explicit ConfigStore(std::filesystem::path configURL,
                         std::shared_ptr<SecureCredentialStoring> credentialStore = nullptr,
                         Hook beforeConfigCommit = {}, Hook afterConfigInstall = {},
                         Hook beforeRevocationFallbackRemoval = {});

    const std::filesystem::path& configURL() const noexcept { return configURL_; }
    // The secure credential store this store writes secrets to; other credential holders share it.
    const std::shared_ptr<SecureCredentialStoring>& credentialStore() const noexcept { return credentialStore_; }

    // The settings with secrets resolved and the revocation fallback applied; the defaults (with the
    // fallback applied) when the file cannot be used. Never throws; moves plain-text secrets found in
    // the file into the credential store and rewrites the file without them.
    AppConfig load();

    // Writes the settings: changed secrets to the credential store with read-back, then the rest to the
    // file. Throws the failing step's error, or ConfigStoreCredentialError; after a throw the caller
    // treats the record as not saved.
    void save(const AppConfig& config);

    // Records a withdrawal in the fallback file (keys already set stay set). Throws the first failing step.
    void persistEgressRevocationFallback(EgressRevocationTarget target);

    // The last known state of an account's secret; `unavailable` for an account without an entry.
    SecureCredentialAvailability credentialAvailability(SecureCredentialAccount account);

    // Guards every operation of this store; hold it while reading credentialAvailabilityByAccount().
    std::recursive_mutex& operationLock() noexcept { return operationLock_; }
    const std::map<SecureCredentialAccount, SecureCredentialAvailability>& credentialAvailabilityByAccount() const noexcept {
        return credentialAvailabilityByAccount_;
    }

    // The raw schema migration before decoding: JSON objects come back migrated (compact); anything
    // else comes back unchanged. Never throws.
    static std::string migrated(std::string_view bytes);

private:
    struct DecodedSource {
        AppConfig config;
        bool wasDecoded;
    };
    using Journal = std::vector<std::pair<SecureCredentialAccount, std::optional<std::string>>>;

    // Runs `body` holding the in-process lock, then the lock file's flock; rethrows its error.
    void withExclusiveAccess(const std::function<void()>& body);

    std::filesystem::path directoryURL() const;
    std::filesystem::path lockFileURL() const;
    std::filesystem::path revocationFallbackURL() const;

    // File layer (ConfigStoreFiles.cpp).
    static std::optional<std::string> readTrustedConfig(const std::filesystem::path& url);
    void persistRedactedConfig(const AppConfig& config, bool clearRevocationFallback);
    bool sourceData(const std::optional<std::string>& source, const std::filesystem::path& url) const;
    DecodedSource decodedSource(const std::string& bytes) const;

    // Egress revocation fallback (ConfigStoreRevocation.cpp).
    AppConfig applyingEgressRevocationFallback(AppConfig config) const;
    void persistFailClosedEgressRevocationFallback();

    // Credential layer (ConfigStoreCredentials.cpp).
    AppConfig resolveCredentials(const AppConfig& config, const std::optional<std::string>& sourceData,
                                 bool sourceWasDecoded, bool protectedFieldsAreValid);
    void validateSaveSource(const std::string& bytes) const;
    std::vector<SecureCredentialAccount> commitCredentials(const AppConfig& config, Journal& journal);
    void publishCredentials(const AppConfig& config, const std::vector<SecureCredentialAccount>& changed);
    [[noreturn]] void recoverFromFailedSave(std::exception_ptr failure, const std::optional<std::string>& sourceBytes,
                                            const Journal& journal);
    bool rollbackCredentials(const Journal& entries);
    void markCredentialsUnavailable(const Journal& entries);
    void cleanupObsoleteGoogleCalendarCredentials();

    std::filesystem::path configURL_;
    Hook beforeConfigCommit_;
    Hook afterConfigInstall_;
    Hook beforeRevocationFallbackRemoval_;
    std::shared_ptr<SecureCredentialStoring> credentialStore_;
    std::recursive_mutex operationLock_;
    std::map<SecureCredentialAccount, SecureCredentialAvailability> credentialAvailabilityByAccount_;
    std::map<SecureCredentialAccount, std::string> lastResolvedCredentials_;
};

}  // namespace tandrel
