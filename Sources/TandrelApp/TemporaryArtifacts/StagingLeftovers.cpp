#include "TandrelApp/TemporaryArtifacts/StagingLeftovers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Platform/SystemError.hpp"
#include "TandrelApp/TemporaryArtifacts/DirectoryListing.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel {

namespace {

constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kUUIDLength = 36;

}  // namespace

bool isStagingLeftoverName(std::string_view entryName, std::string_view targetName) {
    // "." + target + "." + UUID + ".tmp", the target itself not empty.
    if (entryName.size() < 1 + 1 + 1 + kUUIDLength + kSuffix.size() || entryName.front() != '.' ||
        !entryName.ends_with(kSuffix)) {
        return false;
    }
    const std::string_view withoutSuffix = entryName.substr(0, entryName.size() - kSuffix.size());
    const std::string_view uuid = withoutSuffix.substr(withoutSuffix.size() - kUUIDLength);
    const std::string_view target = withoutSuffix.substr(1, withoutSuffix.size() - kUUIDLength - 2);
    if (withoutSuffix[withoutSuffix.size() - kUUIDLength - 1] != '.' || target.empty() ||
        canonicalUUIDText(std::string(uuid)) != std::string(uuid)) {
        return false;
    }
    return targetName.empty() || target == targetName;
}

bool isStaleRegularFile(const std::filesystem::path& path, double gracePeriodSeconds, Date now) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const double written = static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
    return secondsSince1970(now) - written >= gracePeriodSeconds;
}

int removeStaleStagingLeftovers(const std::filesystem::path& folder, double gracePeriodSeconds, Date now) {
    int removed = 0;
    for (const std::string& name : directoryEntryNames(folder)) {
        const std::filesystem::path entry = folder / name;
        if (!isStagingLeftoverName(name) || !isStaleRegularFile(entry, gracePeriodSeconds, now)) {
            continue;
        }
        if (unlink(entry.c_str()) != 0 && errno != ENOENT) {
            throw platform::SystemError(errno, "Could not delete " + entry.string());
        }
        ++removed;
    }
    return removed;
}

}  // namespace tandrel
