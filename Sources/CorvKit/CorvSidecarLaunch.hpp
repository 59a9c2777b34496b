#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// The settings of the server's "config.yaml".
struct CorvSidecarConfig {
    std::string listenAddr;
    bool webUIEnabled;
    bool p2pEnabled;
    bool indexEnabled;
    std::string indexEmbedder;

    // Ten lines, each ended by a line feed; values written as held, unquoted.
    std::string yaml() const;
    // Creates `folder` (and missing parents) at 0700 and replaces its "config.yaml" atomically;
    // returns the file's path. Throws SystemError.
    std::filesystem::path write(const std::filesystem::path& folder) const;
    bool operator==(const CorvSidecarConfig&) const = default;
};

// The locations of one launch of the server.
struct CorvSidecarLaunchPlan {
    std::filesystem::path binary;
    std::filesystem::path dataDirectory;
    std::filesystem::path configFile;

    // "run", "--data-dir", the data folder, "--config", the configuration file.
    std::vector<std::string> arguments() const;
    bool operator==(const CorvSidecarLaunchPlan&) const = default;
};

namespace CorvSidecarBinaryLocator {

inline constexpr const char* environmentOverrideKey = "TANDREL_CORV_BINARY";

// The override of the environment when it is set (blanks and tabs trimmed) and names an
// executable file; without an override the shipped program when it is executable.
std::optional<std::filesystem::path> resolve(const std::map<std::string, std::string>& environment,
                                             const std::optional<std::filesystem::path>& bundledBinary);

}  // namespace CorvSidecarBinaryLocator

namespace CorvSidecarPlanner {

// Writes the configuration into "corv" of the support folder, narrows that folder to 0700 and
// returns the plan of one launch. Throws SystemError.
CorvSidecarLaunchPlan preparePlan(const std::filesystem::path& binary, const std::filesystem::path& supportDirectory,
                                  const CorvSidecarConfig& config);

}  // namespace CorvSidecarPlanner

}  // namespace tandrel
