#include "CorvKit/CorvSidecarLaunch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "Platform/Files/Files.hpp"
#include "Platform/Files/OwnerOnlyFolder.hpp"

namespace tandrel {

namespace {

const char* yamlBoolean(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string CorvSidecarConfig::yaml() const {
    std::string text;
    text += "# Written by Velloro on every sidecar launch \u2014 do not edit by hand.\n";
    text += "listen:\n";
    text += "  addr: " + listenAddr + "\n";
    text += "webUI:\n";
    text += std::string("  enabled: ") + yamlBoolean(webUIEnabled) + "\n";
    text += "p2p:\n";
    text += std::string("  enabled: ") + yamlBoolean(p2pEnabled) + "\n";
    text += "index:\n";
    text += std::string("  enabled: ") + yamlBoolean(indexEnabled) + "\n";
    text += "  embedder: " + indexEmbedder + "\n";
    return text;
}

std::filesystem::path CorvSidecarConfig::write(const std::filesystem::path& folder) const {
    platform::OwnerOnlyFolder::ensure(folder);
    const auto file = folder / "config.yaml";
    // A reader sees the old file or the new one whole, never a part.
    const auto staging = folder / ("config.yaml." + std::to_string(::getpid()) + ".tmp");
    {
        const platform::FileDescriptor descriptor = platform::Files::open(staging, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        platform::Files::writeEverything(descriptor.get(), yaml(), staging);
        platform::Files::sync(descriptor.get(), staging);
    }
    platform::Files::moveReplacing(staging, file);
    return file;
}

std::vector<std::string> CorvSidecarLaunchPlan::arguments() const {
    return {"run", "--data-dir", dataDirectory.string(), "--config", configFile.string()};
}

namespace {

bool isExecutableFile(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> CorvSidecarBinaryLocator::resolve(const std::map<std::string, std::string>& environment,
                                                                       const std::optional<std::filesystem::path>& bundledBinary) {
    if (const auto entry = environment.find(environmentOverrideKey); entry != environment.end()) {
        const std::string& value = entry->second;
        const auto first = value.find_first_not_of(" \t");
        if (first != std::string::npos) {
            // A set override decides alone: a wrong one must not quietly fall back to another program.
            const std::filesystem::path override = std::filesystem::absolute(value.substr(first, value.find_last_not_of(" \t") - first + 1));
            return isExecutableFile(override) ? std::optional(override) : std::nullopt;
        }
    }
    if (bundledBinary && isExecutableFile(*bundledBinary)) {
        return bundledBinary;
    }
    return std::nullopt;
}

CorvSidecarLaunchPlan CorvSidecarPlanner::preparePlan(const std::filesystem::path& binary, const std::filesystem::path& supportDirectory,
                                                      const CorvSidecarConfig& config) {
    const auto dataDirectory = supportDirectory / "corv";
    const auto configFile = config.write(dataDirectory);
    return CorvSidecarLaunchPlan{binary, dataDirectory, configFile};
}

}  // namespace tandrel
