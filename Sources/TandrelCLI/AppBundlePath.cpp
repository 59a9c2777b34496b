#include "TandrelCLI/AppBundlePath.hpp"

namespace tandrel {

namespace fs = std::filesystem;

fs::path executablePath(const std::string& executableArgument) {
    const fs::path normal = fs::absolute(fs::path(executableArgument)).lexically_normal();
    // A trailing separator left by normalisation is not part of a file's path.
    if (!normal.has_filename() && normal.has_relative_path()) {
        return normal.parent_path();
    }
    return normal;
}

std::vector<fs::path> defaultAppBundleLocations() { return {"/Applications/Velloro.app", "/Applications/Tandrel.app"}; }

std::optional<fs::path> appBundlePath(const std::string& executableArgument,
                                      const std::vector<fs::path>& installedLocations) {
    const fs::path executable = executablePath(executableArgument);
    const std::vector<fs::path> components(executable.begin(), executable.end());
    for (std::size_t index = components.size(); index-- > 1;) {
        if (components[index] != "Contents") {
            continue;
        }
        fs::path bundle;
        for (std::size_t before = 0; before < index; ++before) {
            bundle /= components[before];
        }
        if (bundle.string().ends_with(".app")) {
            return bundle;
        }
        break;  // only the last "Contents" counts
    }
    for (const fs::path& location : installedLocations) {
        std::error_code error;
        if (fs::exists(location, error)) {
            return location;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
