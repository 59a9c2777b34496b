#include "TandrelApp/Configuration/ConfigStore.hpp"

#include <fcntl.h>

#include <utility>

#include "TandrelApp/Configuration/ConfigStoreCredentialError.hpp"
#include "TandrelApp/Configuration/SettingsFileIO.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreFactory.hpp"
#include "Platform/Files/FileLease.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

ConfigStore::ConfigStore(std::filesystem::path configURL, std::shared_ptr<SecureCredentialStoring> credentialStore,
                         Hook beforeConfigCommit, Hook afterConfigInstall, Hook beforeRevocationFallbackRemoval)
    : configURL_(std::move(configURL)),
      beforeConfigCommit_(std::move(beforeConfigCommit)),
      afterConfigInstall_(std::move(afterConfigInstall)),
      beforeRevocationFallbackRemoval_(std::move(beforeRevocationFallbackRemoval)),
      credentialStore_(credentialStore ? std::move(credentialStore) : SecureCredentialStoreFactory::applicationDefault()) {}

std::filesystem::path ConfigStore::directoryURL() const { return configURL_.parent_path(); }

std::filesystem::path ConfigStore::lockFileURL() const { return configURL_.string() + ".lock"; }

std::filesystem::path ConfigStore::revocationFallbackURL() const { return configURL_.string() + ".egress-revoked"; }

void ConfigStore::withExclusiveAccess(const std::function<void()>& body) {
    std::lock_guard guard(operationLock_);
    platform::OwnerOnlyFolder::ensure(directoryURL());
    // The lock file itself stays on disk; only its flock comes and goes.
    const platform::FileLease fileLock = platform::FileLease::acquire(platform::Files::open(lockFileURL(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600), lockFileURL());
    body();
}

std::string ConfigStore::migrated(std::string_view bytes) {
    Json object = Json::parse(bytes, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return std::string(bytes);
    }
    AppConfig::migrateRaw(object);
    try {
        return object.dump();
    } catch (const Json::exception&) {
        return std::string(bytes);
    }
}

ConfigStore::DecodedSource ConfigStore::decodedSource(const std::string& bytes) const {
    const Json object = Json::parse(migrated(bytes), nullptr, false);
    if (!object.is_discarded() && object.is_object()) {
        return {AppConfig::fromJSON(object), true};
    }
    Log::configStore().publicError("failed_to_decode_config_using_defaults");
    return {AppConfig(), false};
}

namespace {

// Whether every protected key present in the bytes as read holds text; bytes that are not a JSON
// object pass (they fail at decoding instead).
bool protectedFieldsAreValid(const std::string& bytes) {
    const Json object = Json::parse(bytes, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return true;
    }
    for (const std::string_view key : AppConfig::protectedCredentialCodingKeys()) {
        const auto found = object.find(key);
        if (found != object.end() && !found->is_string()) {
            return false;
        }
    }
    return true;
}

// Whether the bytes are a JSON object in which a protected key holds a non-empty text.
bool hasUnprotectedCredential(const std::string& bytes) {
    const Json object = Json::parse(bytes, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return false;
    }
    for (const std::string_view key : AppConfig::protectedCredentialCodingKeys()) {
        const auto found = object.find(key);
        if (found != object.end() && found->is_string() && !found->get_ref<const std::string&>().empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace

AppConfig ConfigStore::load() {
    cleanupObsoleteGoogleCalendarCredentials();
    std::optional<AppConfig> loaded;
    try {
        withExclusiveAccess([&] {
            const std::optional<std::string> source = settingsfile::readTrusted(configURL_);
            DecodedSource decoded = source ? decodedSource(*source) : DecodedSource{AppConfig(), true};
            const bool fieldsValid = source ? protectedFieldsAreValid(*source) : true;
            loaded = applyingEgressRevocationFallback(
                resolveCredentials(decoded.config, source, decoded.wasDecoded, fieldsValid));
        });
    } catch (const std::exception&) {
        Log::configStore().publicError("failed_to_load_config_using_defaults");
        return applyingEgressRevocationFallback(AppConfig());
    }
    return std::move(*loaded);
}

void ConfigStore::save(const AppConfig& config) {
    withExclusiveAccess([&] {
        const std::optional<std::string> source = settingsfile::readTrusted(configURL_);
        if (source) {
            validateSaveSource(*source);
        }
        Journal journal;
        std::vector<SecureCredentialAccount> changed;
        try {
            changed = commitCredentials(config, journal);
            persistRedactedConfig(config, true);
        } catch (...) {
            recoverFromFailedSave(std::current_exception(), source, journal);
        }
        publishCredentials(config, changed);
    });
}

void ConfigStore::validateSaveSource(const std::string& bytes) const {
    if (!decodedSource(bytes).wasDecoded || !protectedFieldsAreValid(bytes)) {
        throw ConfigStoreCredentialError(ConfigStoreCredentialError::Case::invalidConfigSource);
    }
    if (hasUnprotectedCredential(bytes)) {
        throw ConfigStoreCredentialError(ConfigStoreCredentialError::Case::protectedPlaintextPending);
    }
}

SecureCredentialAvailability ConfigStore::credentialAvailability(SecureCredentialAccount account) {
    std::lock_guard guard(operationLock_);
    const auto found = credentialAvailabilityByAccount_.find(account);
    return found == credentialAvailabilityByAccount_.end() ? SecureCredentialAvailability::unavailable : found->second;
}

}  // namespace tandrel
