#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// The tool's own path from its first process argument: absolute against the working directory,
// with "." and ".." removed; symbolic links are not resolved.
std::filesystem::path executablePath(const std::string& executableArgument);

// The installed application folders looked at when the tool does not run from inside one.
std::vector<std::filesystem::path> defaultAppBundleLocations();

// The application bundle that holds the tool: the folder before the last "Contents" component of
// its path when that folder's name ends with ".app"; otherwise the first of `installedLocations`
// that exists; otherwise nothing.
std::optional<std::filesystem::path> appBundlePath(
    const std::string& executableArgument,
    const std::vector<std::filesystem::path>& installedLocations = defaultAppBundleLocations());

}  // namespace tandrel
