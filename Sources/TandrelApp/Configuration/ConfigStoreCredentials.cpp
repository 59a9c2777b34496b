#include <algorithm>
#include <exception>

#include "TandrelApp/Configuration/ConfigStore.hpp"
#include "TandrelApp/Configuration/ConfigStoreCredentialError.hpp"
#include "TandrelApp/Configuration/SettingsFileIO.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

// The settings field that holds an account's secret.
std::string AppConfig::*credentialMember(SecureCredentialAccount account) {
    switch (account) {
        case SecureCredentialAccount::localAPIToken: return &AppConfig::localAPIToken;
        case SecureCredentialAccount::openAIAPIKey: return &AppConfig::openAIAPIKey;
        case SecureCredentialAccount::openRouterAPIKey: return &AppConfig::openRouterAPIKey;
        default: return &AppConfig::customLLMAPIKey;
    }
}

std::string& credentialField(AppConfig& config, SecureCredentialAccount account) {
    return config.*credentialMember(account);
}

const std::string& credentialField(const AppConfig& config, SecureCredentialAccount account) {
    return config.*credentialMember(account);
}

// One read of an account at load: the secret, none, or how the read failed.
struct CredentialRead {
    std::optional<std::string> secret;
    std::optional<SecureCredentialAvailability> failure;  // corrupt or unavailable
};

CredentialRead readCredential(SecureCredentialStoring& store, SecureCredentialAccount account) {
    try {
        return {store.read(account), std::nullopt};
    } catch (const SecureCredentialStoreError& error) {
        const bool corrupt = error.errorCase() == SecureCredentialStoreError::Case::corrupt;
        return {std::nullopt, corrupt ? SecureCredentialAvailability::corrupt : SecureCredentialAvailability::unavailable};
    } catch (const std::exception&) {
        return {std::nullopt, SecureCredentialAvailability::unavailable};
    }
}

// Writes or deletes, then checks the read-back against what should now be stored.
void storeVerified(SecureCredentialStoring& store, SecureCredentialAccount account, const std::optional<std::string>& value) {
    if (value) {
        store.write(*value, account);
    } else {
        store.remove(account);
    }
    if (store.read(account) != value) {
        throw SecureCredentialStoreError::verificationFailed();
    }
}

bool hasProtectedKey(const std::optional<std::string>& sourceData) {
    if (!sourceData) {
        return false;
    }
    const Json object = Json::parse(*sourceData, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return false;
    }
    const auto& protectedKeys = AppConfig::protectedCredentialCodingKeys();
    return std::any_of(protectedKeys.begin(), protectedKeys.end(),
                       [&object](std::string_view key) { return object.contains(key); });
}

}  // namespace

AppConfig ConfigStore::resolveCredentials(const AppConfig& config, const std::optional<std::string>& sourceData,
                                          bool sourceWasDecoded, bool protectedFieldsAreValid) {
    AppConfig resolved = config;
    for (const auto account : appConfigSecureCredentialAccounts) {
        credentialField(resolved, account).clear();
    }
    if (!protectedFieldsAreValid) {
        lastResolvedCredentials_.clear();
        for (const auto account : appConfigSecureCredentialAccounts) {
            credentialAvailabilityByAccount_[account] = SecureCredentialAvailability::unavailable;
        }
        return resolved;
    }

    std::map<SecureCredentialAccount, CredentialRead> reads;
    for (const auto account : appConfigSecureCredentialAccounts) {
        reads[account] = readCredential(*credentialStore_, account);
    }

    // Plain text found in the file moves into the credential store, unless the file did not decode or
    // the store could not be read for an account that has plain text.
    std::vector<SecureCredentialAccount> candidates;
    bool plainTextAccepted = sourceWasDecoded;
    for (const auto account : appConfigSecureCredentialAccounts) {
        const CredentialRead& read = reads[account];
        const bool hasPlainText = !credentialField(config, account).empty();
        if (hasPlainText && read.failure) {
            plainTextAccepted = false;
        }
        if (hasPlainText && !read.failure && !read.secret) {
            candidates.push_back(account);
        }
    }
    if (plainTextAccepted) {
        Journal migratedAccounts;
        try {
            for (const auto account : candidates) {
                migratedAccounts.emplace_back(account, std::nullopt);
                storeVerified(*credentialStore_, account, credentialField(config, account));
            }
            if (hasProtectedKey(sourceData)) {
                persistRedactedConfig(config, false);
            }
        } catch (const std::exception&) {
            plainTextAccepted = false;
            if (this->sourceData(sourceData, configURL_)) {
                std::reverse(migratedAccounts.begin(), migratedAccounts.end());
                if (!rollbackCredentials(migratedAccounts)) {
                    Log::configStore().publicError("credential_migration_rollback_failed");
                }
            }
        }
    }

    lastResolvedCredentials_.clear();
    for (const auto account : appConfigSecureCredentialAccounts) {
        const CredentialRead& read = reads[account];
        const std::string& plainText = credentialField(config, account);
        SecureCredentialAvailability availability;
        if (read.failure) {
            availability = *read.failure;
        } else if (read.secret) {
            credentialField(resolved, account) = *read.secret;
            lastResolvedCredentials_[account] = *read.secret;
            availability = SecureCredentialAvailability::available;
        } else if (plainText.empty()) {
            availability = SecureCredentialAvailability::missing;
        } else if (plainTextAccepted) {
            credentialField(resolved, account) = plainText;
            lastResolvedCredentials_[account] = plainText;
            availability = SecureCredentialAvailability::available;
        } else {
            availability = SecureCredentialAvailability::migrationPending;
        }
        credentialAvailabilityByAccount_[account] = availability;
    }
    return resolved;
}

std::vector<SecureCredentialAccount> ConfigStore::commitCredentials(const AppConfig& config, Journal& journal) {
    std::vector<SecureCredentialAccount> changed;
    for (const auto account : appConfigSecureCredentialAccounts) {
        const std::string& newValue = credentialField(config, account);
        const auto lastResolved = lastResolvedCredentials_.find(account);
        const bool unchanged = lastResolved == lastResolvedCredentials_.end() ? newValue.empty()
                                                                                : lastResolved->second == newValue;
        if (unchanged) {
            continue;
        }
        journal.emplace_back(account, credentialStore_->read(account));
        storeVerified(*credentialStore_, account,
                      newValue.empty() ? std::nullopt : std::optional<std::string>(newValue));
        changed.push_back(account);
    }
    return changed;
}

void ConfigStore::publishCredentials(const AppConfig& config, const std::vector<SecureCredentialAccount>& changed) {
    for (const auto account : changed) {
        const std::string& value = credentialField(config, account);
        if (value.empty()) {
            lastResolvedCredentials_.erase(account);
            credentialAvailabilityByAccount_[account] = SecureCredentialAvailability::missing;
        } else {
            lastResolvedCredentials_[account] = value;
            credentialAvailabilityByAccount_[account] = SecureCredentialAvailability::available;
        }
    }
}

void ConfigStore::recoverFromFailedSave(std::exception_ptr failure, const std::optional<std::string>& sourceBytes,
                                        const Journal& journal) {
    if (sourceData(sourceBytes, configURL_)) {
        const Journal newestFirst(journal.rbegin(), journal.rend());
        if (rollbackCredentials(newestFirst)) {
            std::rethrow_exception(failure);
        }
        markCredentialsUnavailable(journal);
        throw ConfigStoreCredentialError(ConfigStoreCredentialError::Case::credentialRollbackFailed);
    }
    markCredentialsUnavailable(journal);
    throw ConfigStoreCredentialError(ConfigStoreCredentialError::Case::credentialCommitAmbiguous);
}

bool ConfigStore::rollbackCredentials(const Journal& entries) {
    bool restored = true;
    for (const auto& [account, previous] : entries) {
        try {
            storeVerified(*credentialStore_, account, previous);
        } catch (const std::exception&) {
            restored = false;
        }
    }
    return restored;
}

void ConfigStore::markCredentialsUnavailable(const Journal& entries) {
    for (const auto& entry : entries) {
        lastResolvedCredentials_.erase(entry.first);
        credentialAvailabilityByAccount_[entry.first] = SecureCredentialAvailability::unavailable;
    }
}

void ConfigStore::cleanupObsoleteGoogleCalendarCredentials() {
    try {
        settingsfile::removeFile(directoryURL() / "google-calendar-auth.json");
        storeVerified(*credentialStore_, SecureCredentialAccount::obsoleteGoogleCalendarOAuthTokens, std::nullopt);
    } catch (const std::exception&) {
        Log::configStore().publicError("obsolete_google_calendar_credentials_cleanup_failed");
    }
}

}  // namespace tandrel
