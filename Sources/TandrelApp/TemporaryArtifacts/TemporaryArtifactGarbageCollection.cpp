// The collection of dead sessions by TemporaryArtifactManager.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TandrelApp/TemporaryArtifacts/DirectoryListing.hpp"
#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "TandrelApp/TemporaryArtifacts/StagingLeftovers.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManagerError.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

using Case = TemporaryArtifactManagerError::Case;

constexpr std::size_t kMaximumMetadataBytes = 65536;

std::optional<std::string> readSmallFile(const fs::path& file) {
    try {
        const platform::FileDescriptor descriptor = platform::Files::openIfPresent(file, O_RDONLY | O_NOFOLLOW);
        if (!descriptor.valid()) {
            return std::nullopt;
        }
        std::string content = platform::Files::readToEnd(descriptor.get(), kMaximumMetadataBytes, file);
        if (content.size() > kMaximumMetadataBytes) {
            return std::nullopt;
        }
        return content;
    } catch (const platform::SystemError&) {
        return std::nullopt;
    }
}

fs::path resolved(const fs::path& path) { return fs::weakly_canonical(path.lexically_normal()); }

}  // namespace

TemporaryArtifactManager::GarbageCollectionReport TemporaryArtifactManager::collectGarbage(
    const std::set<std::string>& referencedPaths) {
    const fs::path installation = ownedArtifactRoot();
    struct stat status {};
    if (stat(installation.c_str(), &status) != 0) {
        return {};
    }
    // Both must be real private folders of this user: a link or a foreign folder in their place
    // could point the removal below at files that are not ours.
    for (const fs::path& directory : {fs::path(temporaryRoot_ / std::string(ownedRootName)), installation}) {
        if (entryKind(directory) != EntryKind::directory || !platform::OwnerOnlyFolder::isPrivate(directory, geteuid())) {
            throw TemporaryArtifactManagerError(Case::invalidFilesystemEntry);
        }
    }
    const std::vector<std::string> names = directoryEntryNames(installation);
    std::set<std::string> protectedPaths;
    for (const std::string& path : referencedPaths) {
        if (path.empty() || path.front() != '/') {
            throw TemporaryArtifactManagerError(Case::invalidReferencedPath);
        }
        protectedPaths.insert(resolved(path).string());
    }
    GarbageCollectionReport report;
    report.entryCount = static_cast<std::int64_t>(names.size());
    for (const std::string& name : names) {
        if (deleteIfEligible(name, protectedPaths)) {
            ++report.deletedCount;
        }
    }
    report.retainedCount = report.entryCount - report.deletedCount;
    return report;
}

bool TemporaryArtifactManager::deleteIfEligible(const std::string& name, const std::set<std::string>& protectedPaths) {
    try {
        if (name == sessionID_ || !canonicalUUIDText(name).has_value()) {
            return false;
        }
        const fs::path session = ownedArtifactRoot() / name;
        if (entryKind(session) != EntryKind::directory) {
            return false;
        }
        const auto metadata = readValidMetadata(session);
        if (!metadata) {
            return deleteIfAbandonedBeforeItsLease(session);
        }
        const double ageSeconds = (secondsSince1970(now_()) * 1000.0 - metadata->createdAtMilliseconds) / 1000.0;
        const bool expired = ageSeconds >= 0 && ageSeconds >= expirationInterval_;
        if (containsProtectedPath(session, protectedPaths) || !isStructurallyValidSession(session)) {
            return false;
        }
        // A dead session without audio holds nothing anyone could want back: it goes at once.
        // One with audio waits out the interval, so a crashed recording stays within reach.
        if (!expired && !holdsNoAudio(session)) {
            return false;
        }
        auto attempt = lockProvider_->tryAcquire(session / TemporaryArtifactLeaseMetadata::kLockFileName, false);
        auto* acquired = std::get_if<TemporaryArtifactLockAcquired>(&attempt);
        if (acquired == nullptr) {
            return false;  // busy: a live process owns the session
        }
        // Under the lock: the session must still be the one examined above.
        if (readValidMetadata(session) != metadata || containsProtectedPath(session, protectedPaths) ||
            !isStructurallyValidSession(session)) {
            return false;
        }
        if (!expired && !holdsNoAudio(session)) {
            return false;
        }
        removeOwnedTree(session);
        return true;  // the lock goes with `attempt`, after the removal
    } catch (const std::exception&) {
        return false;
    }
}

bool TemporaryArtifactManager::isStaleLeaseStaging(const fs::path& session, const std::string& name) const {
    return isStagingLeftoverName(name, TemporaryArtifactLeaseMetadata::kFileName) && isStaleRegularFile(session / name, expirationInterval_, now_());
}

// A process killed while it established its lease leaves its lock file and perhaps the lease
// record's staging file, but no record: nothing tells whose session it was, yet once every entry
// is older than the expiration interval and the lock can be taken, no process can still be
// writing there.
bool TemporaryArtifactManager::deleteIfAbandonedBeforeItsLease(const fs::path& session) {
    const auto abandoned = [&] {
        const std::vector<std::string> names = directoryEntryNames(session);
        bool hasLock = false;
        for (const std::string& name : names) {
            if (name == TemporaryArtifactLeaseMetadata::kLockFileName) {
                hasLock = isStaleRegularFile(session / name, expirationInterval_, now_());
                if (!hasLock) {
                    return false;
                }
            } else if (!isStaleLeaseStaging(session, name)) {
                return false;
            }
        }
        return hasLock;
    };
    if (!abandoned()) {
        return false;
    }
    auto attempt = lockProvider_->tryAcquire(session / TemporaryArtifactLeaseMetadata::kLockFileName, false);
    if (std::get_if<TemporaryArtifactLockAcquired>(&attempt) == nullptr || !abandoned()) {
        return false;
    }
    removeOwnedTree(session);
    return true;
}

std::optional<TemporaryArtifactLeaseMetadata> TemporaryArtifactManager::readValidMetadata(const fs::path& session) const {
    try {
        const fs::path file = session / TemporaryArtifactLeaseMetadata::kFileName;
        if (entryKind(file) != EntryKind::regularFile) {
            return std::nullopt;
        }
        const auto content = readSmallFile(file);
        if (!content) {
            return std::nullopt;
        }
        auto metadata = TemporaryArtifactLeaseMetadata::decoded(*content);
        if (!metadata || metadata->schemaVersion != 1 || metadata->bundleIdentifier != identity_.bundleIdentifier ||
            metadata->supportDirectoryName != identity_.supportDirectoryName ||
            metadata->sessionID != session.filename().string() || !canonicalUUIDText(metadata->sessionID).has_value()) {
            return std::nullopt;
        }
        return metadata;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool TemporaryArtifactManager::isStructurallyValidSession(const fs::path& session) const {
    try {
        if (entryKind(session) != EntryKind::directory || !readValidMetadata(session) ||
            entryKind(session / TemporaryArtifactLeaseMetadata::kLockFileName) != EntryKind::regularFile) {
            return false;
        }
        for (const std::string& name : directoryEntryNames(session)) {
            const fs::path entry = session / name;
            if (name == TemporaryArtifactLeaseMetadata::kFileName || name == TemporaryArtifactLeaseMetadata::kLockFileName) {
                if (entryKind(entry) != EntryKind::regularFile) {
                    return false;
                }
                continue;
            }
            // A lease record's staging file that a kill left behind goes with the session; a
            // recent one may belong to a write under way.
            if (isStaleLeaseStaging(session, name)) {
                continue;
            }
            if (!temporaryArtifactCategoryFromRawValue(name) || entryKind(entry) != EntryKind::directory) {
                return false;
            }
            for (const std::string& artifact : directoryEntryNames(entry)) {
                if (entryKind(entry / artifact) != EntryKind::regularFile) {
                    return false;
                }
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TemporaryArtifactManager::holdsNoAudio(const fs::path& session) {
    for (const std::string& name : directoryEntryNames(session)) {
        if (!temporaryArtifactCategoryFromRawValue(name)) {
            continue;
        }
        for (const std::string& artifact : directoryEntryNames(session / name)) {
            const std::optional<struct stat> found = platform::Files::linkStatus(session / name / artifact);
            if (!found || found->st_size > static_cast<off_t>(WavWriter::headerSize)) {
                return false;
            }
        }
    }
    return true;
}

bool TemporaryArtifactManager::containsProtectedPath(const fs::path& session, const std::set<std::string>& protectedPaths) {
    const std::string root = resolved(session).string();
    for (const std::string& path : protectedPaths) {
        if (path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')) {
            return true;
        }
    }
    return false;
}

void TemporaryArtifactManager::removeOwnedTree(const fs::path& directory) {
    if (entryKind(directory) != EntryKind::directory) {
        throw TemporaryArtifactManagerError(Case::invalidFilesystemEntry);
    }
    for (const std::string& name : directoryEntryNames(directory)) {
        const fs::path child = directory / name;
        switch (entryKind(child)) {
            case EntryKind::directory:
                removeOwnedTree(child);
                break;
            case EntryKind::regularFile:
                if (unlink(child.c_str()) != 0) {
                    throw platform::SystemError(errno, "Could not delete " + child.string());
                }
                break;
            default:
                throw TemporaryArtifactManagerError(Case::invalidFilesystemEntry);
        }
    }
    if (rmdir(directory.c_str()) != 0) {
        throw platform::SystemError(errno, "Could not delete the folder " + directory.string());
    }
}

}  // namespace tandrel
