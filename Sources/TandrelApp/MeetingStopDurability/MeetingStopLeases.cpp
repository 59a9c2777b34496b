#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using platform::Files;
using Failure = MeetingStopMediaDurabilityError;

namespace {

bool isOwnedDirectory(const fs::path& path, mode_t forbidden) {
    const auto found = Files::linkStatus(path);
    return found && S_ISDIR(found->st_mode) && found->st_uid == ::geteuid() && (found->st_mode & forbidden) == 0;
}

// The directory status of a path; a failing lstat counts as a failed check.
void requireDirectory(const fs::path& path, mode_t forbidden) {
    bool owned = false;
    try {
        owned = isOwnedDirectory(path, forbidden);
    } catch (const platform::SystemError&) {
    }
    if (!owned) {
        throw Failure::invalidIdentity();
    }
}

platform::FileDescriptor openLockFile(const fs::path& file) {
    try {
        return Files::open(file, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    } catch (const platform::SystemError& error) {
        throw Failure::systemCall(error.errorNumber());
    }
}

platform::FileLease lockWithoutWaiting(platform::FileDescriptor descriptor, const fs::path& file) {
    std::optional<platform::FileLease> lease;
    try {
        lease = platform::FileLease::tryAcquire(std::move(descriptor), file);
    } catch (const platform::SystemError& error) {
        throw Failure::systemCall(error.errorNumber());
    }
    if (!lease) {
        throw Failure::systemCall(EWOULDBLOCK);
    }
    return std::move(*lease);
}

bool makeFolder(const fs::path& folder) {
    try {
        return Files::makeFolder(folder, 0700);
    } catch (const platform::SystemError& error) {
        throw Failure::systemCall(error.errorNumber());
    }
}

}  // namespace

MeetingStopRecoveryLease MeetingStopRecoveryLease::acquire(const fs::path& supportDirectory) {
    const fs::path support = MeetingStopMediaDurabilityStore::standardized(supportDirectory);
    requireDirectory(support, 0022);
    const fs::path root = support / MeetingStopMediaDurabilityStore::kRecoveryRootName;
    makeFolder(root);
    requireDirectory(root, 0022);
    const fs::path lockFile = root / ".meeting-stop-recovery.lock";
    platform::FileDescriptor descriptor = openLockFile(lockFile);
    try {
        const struct stat found = Files::status(descriptor.get(), lockFile);
        if (!S_ISREG(found.st_mode) || found.st_uid != ::geteuid()) {
            throw Failure::invalidIdentity();
        }
        Files::changeMode(descriptor.get(), 0600, lockFile);
    } catch (const platform::SystemError&) {
        throw Failure::invalidIdentity();
    }
    platform::FileLease lease = lockWithoutWaiting(std::move(descriptor), lockFile);
    try {
        Files::changeMode(root, 0700);
    } catch (const platform::SystemError& error) {
        throw Failure::systemCall(error.errorNumber());
    }
    MeetingStopMediaDurabilityStore::syncDirectory(root);
    MeetingStopMediaDurabilityStore::syncDirectory(support);
    return MeetingStopRecoveryLease(std::move(lease));
}

MeetingStopJobLease MeetingStopJobLease::acquire(const fs::path& supportDirectory, const UUID& jobID) {
    const fs::path support = MeetingStopMediaDurabilityStore::standardized(supportDirectory);
    requireDirectory(support, 0022);
    const fs::path root = support / MeetingStopMediaDurabilityStore::kRecoveryRootName;
    requireDirectory(root, 0077);
    const fs::path locks = root / ".job-locks";
    const bool created = makeFolder(locks);
    requireDirectory(locks, 0077);
    if (created) {
        MeetingStopMediaDurabilityStore::syncOwnedDirectory(locks);
        MeetingStopMediaDurabilityStore::syncOwnedDirectory(root);
    }
    const fs::path lockFile = locks / jobID.lowercaseText();
    platform::FileDescriptor descriptor = openLockFile(lockFile);
    struct stat found {};
    try {
        found = Files::status(descriptor.get(), lockFile);
    } catch (const platform::SystemError& error) {
        throw Failure::systemCall(error.errorNumber());
    }
    if (!S_ISREG(found.st_mode) || found.st_uid != ::geteuid()) {
        throw Failure::invalidIdentity();
    }
    try {
        Files::changeMode(descriptor.get(), 0600, lockFile);
    } catch (const platform::SystemError& error) {
        throw Failure::systemCall(error.errorNumber());
    }
    return MeetingStopJobLease(lockWithoutWaiting(std::move(descriptor), lockFile));
}

}  // namespace tandrel
