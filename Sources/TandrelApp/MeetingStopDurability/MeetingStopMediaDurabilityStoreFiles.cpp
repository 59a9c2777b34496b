#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "TandrelApp/MeetingStopDurability/MeetingStopFileCalls.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using platform::Files;
using Failure = MeetingStopMediaDurabilityError;
using namespace stopfiles;

namespace {

void requireDirectoryStatus(const fs::path& directory, mode_t forbidden) {
    const auto found = linkStatusOrNothing(directory);
    if (!found || !isOwned(*found, S_IFDIR, forbidden)) {
        throw Failure::invalidIdentity();
    }
}

void syncDirectoryWithout(const fs::path& directory, mode_t forbidden) {
    const platform::FileDescriptor descriptor =
        systemCall([&] { return Files::open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW); });
    const auto found = statusOrNothing(descriptor.get());
    if (!found || !isOwned(*found, S_IFDIR, forbidden)) {
        throw Failure::invalidIdentity();
    }
    systemCall([&] { Files::sync(descriptor.get(), directory); });
}

}  // namespace

MeetingStopMediaDurabilityStore::MeetingStopMediaDurabilityStore(fs::path support, fs::path temporaryRoot,
                                                                 BoundaryHook boundary, PathPresenceHook presence)
    : supportDirectory(standardized(support)),
      trustedTemporaryRoot(standardized(temporaryRoot)),
      boundaryHook(std::move(boundary)),
      pathPresenceHook(std::move(presence)) {}

fs::path MeetingStopMediaDurabilityStore::standardized(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

fs::path MeetingStopMediaDurabilityStore::stopJobDirectory(std::int64_t meetingID, const UUID& jobID) const {
    return recoveryRoot() / std::to_string(meetingID) / ("stop-" + jobID.lowercaseText());
}

fs::path MeetingStopMediaDurabilityStore::targetURL(const fs::path& jobDirectory, MeetingStopMediaRole role) {
    return jobDirectory / (std::string(rawValue(role)) + ".wav");
}

void MeetingStopMediaDurabilityStore::reach(const MeetingStopMediaFileBoundary& boundary) const {
    if (boundaryHook) {
        boundaryHook(boundary);
    }
}

void MeetingStopMediaDurabilityStore::syncDirectory(const fs::path& directory) { syncDirectoryWithout(directory, 0); }

void MeetingStopMediaDurabilityStore::syncOwnedDirectory(const fs::path& directory) {
    syncDirectoryWithout(directory, 0077);
}

void MeetingStopMediaDurabilityStore::validateOwnedSupportDirectory(const fs::path& directory) {
    requireDirectoryStatus(directory, 0022);
}

void MeetingStopMediaDurabilityStore::validateOwnedDirectory(const fs::path& directory) {
    requireDirectoryStatus(directory, 0077);
}

void MeetingStopMediaDurabilityStore::ensureOwnedDirectory(const fs::path& directory) const {
    if (pathExists(directory)) {
        validateOwnedDirectory(directory);
    } else {
        systemCall([&] { Files::makeFolder(directory, 0700); });
        validateOwnedDirectory(directory);
        syncDirectory(directory.parent_path());
    }
    // Linux keeps no per-file backup exclusion; the folder is private, which backups honour.
    syncDirectory(directory);
}

void MeetingStopMediaDurabilityStore::requireContained(const fs::path& path, const fs::path& root) {
    const std::string text = standardized(path).string();
    const std::string prefix = standardized(root).string() + "/";
    if (text.find('\0') != std::string::npos || text.rfind(prefix, 0) != 0 || text.size() == prefix.size()) {
        throw Failure::invalidPath();
    }
}

void MeetingStopMediaDurabilityStore::validateOwnedDirectoryHierarchy(const fs::path& start, const fs::path& root) {
    const fs::path top = standardized(root);
    fs::path current = standardized(start);
    requireContained(current / "placeholder", top);
    for (;;) {
        validateOwnedDirectory(current);
        if (current == top) {
            return;
        }
        const fs::path parent = current.parent_path();
        if (parent == current) {
            throw Failure::invalidPath();
        }
        current = parent;
    }
}

void MeetingStopMediaDurabilityStore::synchronizeOwnedDirectoryHierarchy(const fs::path& start, const fs::path& root) {
    const fs::path top = standardized(root);
    fs::path current = standardized(start);
    requireContained(current / "placeholder", top);
    for (;;) {
        validateOwnedDirectory(current);
        syncDirectory(current);
        if (current == top) {
            return;
        }
        const fs::path parent = current.parent_path();
        if (parent == current) {
            throw Failure::invalidPath();
        }
        current = parent;
    }
}

void MeetingStopMediaDurabilityStore::requireManagedSourcePath(const fs::path& source) const {
    const fs::path path = standardized(source);
    requireContained(path, trustedTemporaryRoot);
    validateOwnedDirectoryHierarchy(path.parent_path(), trustedTemporaryRoot);
    const auto found = linkStatusOrNothing(path);
    if (!found || !isOwnedRegularFile(*found)) {
        throw Failure::invalidIdentity();
    }
}

struct stat MeetingStopMediaDurabilityStore::requireOwnedRegularFile(int descriptor) {
    const auto found = statusOrNothing(descriptor);
    if (!found || !isOwnedRegularFile(*found)) {
        throw Failure::invalidIdentity();
    }
    return *found;
}

std::string MeetingStopMediaDurabilityStore::hash(int descriptor) {
    return systemCall([&] { return sha256OfRemainingBytes(descriptor); });
}

bool MeetingStopMediaDurabilityStore::pathExists(const fs::path& path) const {
    if (pathPresenceHook) {
        if (const std::optional<bool> answer = pathPresenceHook(path)) {
            return *answer;
        }
    }
    return systemCall([&] { return Files::linkStatus(path).has_value(); });
}

void MeetingStopMediaDurabilityStore::synchronizeOwnedRegularFile(const fs::path& file) const {
    const platform::FileDescriptor descriptor = openForReading(file);
    const struct stat opened = requireOwnedRegularFile(descriptor.get());
    const auto named = linkStatusOrNothing(file);
    if (!named || !sameFile(*named, opened)) {
        throw Failure::invalidIdentity();
    }
    systemCall([&] { Files::sync(descriptor.get(), file); });
    syncDirectory(file.parent_path());
}

namespace {

// The shared first steps of the exact-file proofs: the path and the descriptor name one owned
// regular file of the expected size and digest. Answers the path's status.
struct stat proveExactContent(int descriptor, const fs::path& file, std::int64_t byteCount, const std::string& sha256,
                              bool requireOwnedPath) {
    const struct stat opened = MeetingStopMediaDurabilityStore::requireOwnedRegularFile(descriptor);
    const auto named = requireOwnedPath ? systemCall([&] { return Files::linkStatus(file); }) : linkStatusOrNothing(file);
    if (!named || (requireOwnedPath && !isOwnedRegularFile(*named)) || !sameFile(*named, opened) ||
        named->st_size != opened.st_size) {
        throw Failure::invalidIdentity();
    }
    if (opened.st_size != byteCount) {
        throw Failure::mismatchedContent();
    }
    systemCall([&] { Files::rewind(descriptor, file); });
    if (MeetingStopMediaDurabilityStore::hash(descriptor) != sha256) {
        throw Failure::mismatchedContent();
    }
    return *named;
}

}  // namespace

struct stat MeetingStopMediaDurabilityStore::synchronizeExactFile(const fs::path& file, std::int64_t byteCount,
                                                                  const std::string& sha256) const {
    const platform::FileDescriptor descriptor = openForReading(file);
    const struct stat first = proveExactContent(descriptor.get(), file, byteCount, sha256, true);
    reach(MeetingStopMediaFileBoundary::of(MeetingStopMediaFileBoundary::Kind::afterExactFileVerification));
    systemCall([&] { Files::sync(descriptor.get(), file); });
    syncDirectory(file.parent_path());
    const struct stat opened = systemCall([&] { return Files::status(descriptor.get(), file); });
    const auto named = systemCall([&] { return Files::linkStatus(file); });
    if (!named || !isOwnedRegularFile(opened) || !isOwnedRegularFile(*named) || !sameFile(opened, first) ||
        !sameFile(*named, first) || opened.st_size != byteCount || named->st_size != byteCount) {
        throw Failure::invalidIdentity();
    }
    return opened;
}

std::optional<struct stat> MeetingStopMediaDurabilityStore::synchronizeOrDiscardMismatchedStaging(
    const fs::path& file, std::int64_t byteCount, const std::string& sha256) const {
    try {
        return synchronizeExactFile(file, byteCount, sha256);
    } catch (const Failure& error) {
        if (error.errorCase() != Failure::Case::mismatchedContent) {
            throw;
        }
    }
    removeOwnedRegularFile(file);
    return std::nullopt;
}

struct stat MeetingStopMediaDurabilityStore::requireExactFile(const fs::path& file, std::int64_t byteCount,
                                                              const std::string& sha256) const {
    const platform::FileDescriptor descriptor = openForReading(file);
    const struct stat first = proveExactContent(descriptor.get(), file, byteCount, sha256, false);
    const struct stat opened = systemCall([&] { return Files::status(descriptor.get(), file); });
    const auto named = systemCall([&] { return Files::linkStatus(file); });
    if (!named || !sameFile(opened, first) || opened.st_size != byteCount || !isOwnedRegularFile(*named) ||
        !sameFile(*named, first) || named->st_size != byteCount) {
        throw Failure::invalidIdentity();
    }
    return opened;
}

void MeetingStopMediaDurabilityStore::removeOwnedRegularFile(const fs::path& file) const {
    const platform::FileDescriptor descriptor =
        systemCall([&] { return Files::openIfPresent(file, O_RDONLY | O_NOFOLLOW); });
    if (!descriptor.valid()) {
        syncDirectory(file.parent_path());
        return;
    }
    const struct stat opened = requireOwnedRegularFile(descriptor.get());
    const auto named = systemCall([&] { return Files::linkStatus(file); });
    if (!named || !isOwnedRegularFile(*named) || !sameFile(*named, opened)) {
        throw Failure::invalidIdentity();
    }
    reach(MeetingStopMediaFileBoundary::of(MeetingStopMediaFileBoundary::Kind::beforeStagingUnlink,
                                           file.filename().string()));
    const auto again = linkStatusOrNothing(file);
    if (!again || !isOwned(*again, S_IFREG, 0) || !sameFile(*again, opened)) {
        throw Failure::invalidIdentity();
    }
    systemCall([&] { Files::remove(file); });
    syncDirectory(file.parent_path());
}

void MeetingStopMediaDurabilityStore::removeExact(const fs::path& file, std::uint64_t device, std::uint64_t inode,
                                                  const fs::path& allowedRoot) const {
    const fs::path path = standardized(file);
    requireContained(path, allowedRoot);
    validateOwnedDirectoryHierarchy(path.parent_path(), allowedRoot);
    const platform::FileDescriptor descriptor =
        systemCall([&] { return Files::openIfPresent(path, O_RDONLY | O_NOFOLLOW); });
    if (!descriptor.valid()) {
        syncDirectory(path.parent_path());
        reach(MeetingStopMediaFileBoundary::of(MeetingStopMediaFileBoundary::Kind::afterExactUnlink));
        return;
    }
    const struct stat opened = requireOwnedRegularFile(descriptor.get());
    const auto stillRecorded = [&] {
        const auto named = linkStatusOrNothing(path);
        if (!named || !isOwnedRegularFile(*named) || named->st_dev != device || named->st_ino != inode ||
            !sameFile(*named, opened)) {
            throw Failure::invalidIdentity();
        }
    };
    stillRecorded();
    reach(MeetingStopMediaFileBoundary::of(MeetingStopMediaFileBoundary::Kind::beforeExactUnlink));
    stillRecorded();
    try {
        Files::remove(path);
    } catch (const platform::SystemError& error) {
        if (error.errorNumber() != ENOENT) {
            throw Failure::systemCall(error.errorNumber());
        }
    }
    reach(MeetingStopMediaFileBoundary::of(MeetingStopMediaFileBoundary::Kind::afterExactUnlinkBeforeDirectorySync));
    syncDirectory(path.parent_path());
    reach(MeetingStopMediaFileBoundary::of(MeetingStopMediaFileBoundary::Kind::afterExactUnlink));
}

}  // namespace tandrel
