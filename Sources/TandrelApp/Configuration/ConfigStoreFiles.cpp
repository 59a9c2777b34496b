#include <exception>

#include "TandrelApp/Configuration/ConfigStore.hpp"
#include "TandrelApp/Configuration/SettingsFileIO.hpp"

namespace tandrel {

namespace {

// Removes the staging file on every way out; after a successful install there is nothing left to remove.
class StagingFileCleanup {
public:
    explicit StagingFileCleanup(std::filesystem::path url) : url_(std::move(url)) {}
    StagingFileCleanup(const StagingFileCleanup&) = delete;
    StagingFileCleanup& operator=(const StagingFileCleanup&) = delete;
    ~StagingFileCleanup() {
        std::error_code ignored;
        std::filesystem::remove(url_, ignored);
    }

private:
    std::filesystem::path url_;
};

}  // namespace

void ConfigStore::persistRedactedConfig(const AppConfig& config, bool clearRevocationFallback) {
    const std::string redacted = AppConfig::redactedPersistenceData(encodedAppConfig(config));
    const std::filesystem::path staging = settingsfile::stagingURL(configURL_);
    const StagingFileCleanup cleanup(staging);

    // Until the rename, the old settings file is untouched whatever fails.
    settingsfile::writeSyncedNewFile(staging, redacted);
    if (beforeConfigCommit_) {
        beforeConfigCommit_();
    }
    settingsfile::installFile(staging, configURL_);

    try {
        if (afterConfigInstall_) {
            afterConfigInstall_();
        }
        settingsfile::restrictToOwner(configURL_);
        settingsfile::syncFile(configURL_);
        settingsfile::syncDirectory(directoryURL());
    } catch (...) {
        // The new file may be in place all the same; then only the syncs need to be repeated.
        std::optional<std::string> installed;
        try {
            installed = settingsfile::readTrusted(configURL_);
        } catch (const std::exception&) {
            installed.reset();
        }
        if (installed != redacted) {
            throw;
        }
        settingsfile::syncFile(configURL_);
        settingsfile::syncDirectory(directoryURL());
    }

    const std::filesystem::path fallback = revocationFallbackURL();
    if (clearRevocationFallback && settingsfile::fileExists(fallback)) {
        try {
            if (beforeRevocationFallbackRemoval_) {
                beforeRevocationFallbackRemoval_();
            }
            settingsfile::removeFile(fallback);
            settingsfile::syncDirectory(directoryURL());
        } catch (...) {
            try {
                persistFailClosedEgressRevocationFallback();
            } catch (const std::exception&) {
                // The original failure is the one to report.
            }
            throw;
        }
    }
}

bool ConfigStore::sourceData(const std::optional<std::string>& source, const std::filesystem::path& url) const {
    try {
        return settingsfile::readTrusted(url) == source;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tandrel
