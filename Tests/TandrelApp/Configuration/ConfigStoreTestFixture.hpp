#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "TandrelApp/ConfigurationTestSupport.hpp"
#include "TandrelApp/Configuration/ConfigStore.hpp"

namespace tandrel::testing {

// A settings folder of its own and an in-memory credential store with switchable faults.
class ConfigStoreTest : public ::testing::Test {
public:
    std::filesystem::path supportDirectory() const { return directory.path() / "support"; }
    std::filesystem::path configURL() const { return supportDirectory() / "config.json"; }
    std::filesystem::path fallbackURL() const { return supportDirectory() / "config.json.egress-revoked"; }

    ConfigStore makeStore(ConfigStore::Hook beforeCommit = {}, ConfigStore::Hook afterInstall = {},
                          ConfigStore::Hook beforeFallbackRemoval = {}) const {
        return ConfigStore(configURL(), credentials, std::move(beforeCommit), std::move(afterInstall),
                           std::move(beforeFallbackRemoval));
    }

    void writeConfig(const std::string& bytes, mode_t mode = 0600) const { writeFile(configURL(), bytes, mode); }
    std::string configBytes() const { return readFile(configURL()); }

    // Files named like staging files left beside the settings.
    std::vector<std::string> stagingFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(supportDirectory())) {
            if (entry.path().filename().string().find(".staging-") != std::string::npos) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    TemporaryDirectory directory;
    std::shared_ptr<FaultyCredentialStore> credentials = std::make_shared<FaultyCredentialStore>();
};

}  // namespace tandrel::testing
