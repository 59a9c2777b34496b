#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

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
    // A holder removes the file before it lets go; a lock taken on a file no longer at the path
    // guards nothing, so the acquisition starts again on the path's new file.
    for (;;) {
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
        platform::FileLease lease = lockWithoutWaiting(std::move(descriptor), lockFile);
        std::optional<struct stat> named;
        try {
            named = Files::linkStatus(lockFile);
        } catch (const platform::SystemError& error) {
            throw Failure::systemCall(error.errorNumber());
        }
        if (named && named->st_dev == found.st_dev && named->st_ino == found.st_ino) {
            return MeetingStopJobLease(std::move(lease), lockFile);
        }
    }
}

MeetingStopJobLease::MeetingStopJobLease(MeetingStopJobLease&& other) noexcept
    : lease_(std::move(other.lease_)), lockFile_(std::exchange(other.lockFile_, {})) {}

MeetingStopJobLease::~MeetingStopJobLease() {
    if (lockFile_.empty()) {
        return;
    }
    // Still locked here, so no other worker holds this file; one that opened it meanwhile finds
    // it gone once it locks it, and starts again. An entry that is not the locked file is left.
    try {
        const struct stat locked = Files::status(lease_.descriptor(), lockFile_);
        const std::optional<struct stat> named = Files::linkStatus(lockFile_);
        if (named && named->st_dev == locked.st_dev && named->st_ino == locked.st_ino) {
            Files::remove(lockFile_);
        }
    } catch (const platform::SystemError&) {
        Log::app().publicError("meeting_stop_job_lock_file_not_removed");
    }
}

}  // namespace tandrel
