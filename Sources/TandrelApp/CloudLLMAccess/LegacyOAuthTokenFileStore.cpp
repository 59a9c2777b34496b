#include "TandrelApp/CloudLLMAccess/LegacyOAuthTokenFileStore.hpp"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Files/FileLease.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/CloudLLMAccess/OAuthCredentialPersistenceError.hpp"

namespace tandrel {
namespace {

using platform::FileDescriptor;
using platform::Files;
using platform::SystemError;
using StoreError = OAuthCredentialPersistenceError;

std::recursive_mutex& processLock() {
    static std::recursive_mutex lock;
    return lock;
}

// A failed system call becomes systemCall with its errno; our own errors pass.
template <class Body>
auto systemCalls(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const SystemError& error) {
        throw StoreError::systemCall(error.errorNumber());
    }
}

bool isPrivateRegularFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0600;
}

bool sameStatus(const struct stat& left, const struct stat& right) {
    return left.st_size == right.st_size && left.st_dev == right.st_dev && left.st_ino == right.st_ino &&
           left.st_mtim.tv_sec == right.st_mtim.tv_sec && left.st_mtim.tv_nsec == right.st_mtim.tv_nsec &&
           left.st_ctim.tv_sec == right.st_ctim.tv_sec && left.st_ctim.tv_nsec == right.st_ctim.tv_nsec &&
           left.st_uid == right.st_uid && left.st_mode == right.st_mode;
}

bool matches(const struct stat& status, const LegacyOAuthFileSource& source) {
    return isPrivateRegularFile(status) && source.permissions == 0600 && status.st_dev == source.device &&
           status.st_ino == source.inode && status.st_size == source.size && status.st_uid == source.owner &&
           status.st_mtim.tv_sec == source.modifiedSeconds && status.st_mtim.tv_nsec == source.modifiedNanoseconds &&
           status.st_ctim.tv_sec == source.changedSeconds && status.st_ctim.tv_nsec == source.changedNanoseconds;
}

// The identity a rename keeps: everything but the times.
bool sameFileAfterRename(const LegacyOAuthFileSource& left, const LegacyOAuthFileSource& right) {
    return left.device == right.device && left.inode == right.inode && left.size == right.size &&
           left.digest == right.digest && left.owner == right.owner && left.permissions == right.permissions;
}

}  // namespace

POSIXLegacyOAuthTokenFileStore::POSIXLegacyOAuthTokenFileStore(std::filesystem::path fileURL, Hook beforeQuarantineRename,
                                                               Hook afterQuarantineRename)
    : supportDirectoryURL_(fileURL.parent_path()),
      lockURL_(fileURL.parent_path() / ".oauth-credentials.lock"),
      fileName_(fileURL.filename().string()),
      quarantineName_("." + fileURL.filename().string() + ".oauth-delete"),
      beforeQuarantineRename_(std::move(beforeQuarantineRename)),
      afterQuarantineRename_(std::move(afterQuarantineRename)) {}

void POSIXLegacyOAuthTokenFileStore::withExclusiveAccess(const std::function<void(int folder)>& body) {
    const std::lock_guard guard(processLock());
    if (!Files::linkStatus(supportDirectoryURL_)) {
        platform::OwnerOnlyFolder::ensure(supportDirectoryURL_);
    }
    FileDescriptor lockFile = systemCalls([&] { return Files::open(lockURL_, O_RDWR | O_CREAT | O_NOFOLLOW, 0600); });
    struct stat lockStatus {};
    if (::fstat(lockFile.get(), &lockStatus) != 0 || !isPrivateRegularFile(lockStatus)) {
        throw StoreError::unsafeLegacySource();
    }
    const platform::FileLease lease = systemCalls([&] { return platform::FileLease::acquire(std::move(lockFile), lockURL_); });
    // Without O_DIRECTORY a folder that is a link fails with ELOOP (not ENOTDIR); the check below
    // refuses anything that is not a folder.
    const FileDescriptor folder = systemCalls([&] { return Files::open(supportDirectoryURL_, O_RDONLY | O_NOFOLLOW); });
    struct stat folderStatus {};
    if (::fstat(folder.get(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode) || folderStatus.st_uid != ::geteuid()) {
        throw StoreError::unsafeLegacySource();
    }
    body(folder.get());
}

std::optional<LegacyOAuthFileSource> POSIXLegacyOAuthTokenFileStore::readUnlocked(int folder, const std::string& name) {
    FileDescriptor file;
    try {
        file = Files::openIfPresentAt(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    } catch (const SystemError& error) {
        if (error.errorNumber() == ELOOP) {
            throw StoreError::unsafeLegacySource();
        }
        throw StoreError::systemCall(error.errorNumber());
    }
    if (!file.valid()) {
        return std::nullopt;
    }
    const struct stat first = systemCalls([&] { return Files::status(file.get()); });
    if (!isPrivateRegularFile(first) || first.st_size > maximumFileBytes) {
        throw StoreError::unsafeLegacySource();
    }
    std::string data;
    data.reserve(static_cast<std::size_t>(first.st_size));
    char chunk[16384];
    while (true) {
        const std::size_t count = systemCalls([&] { return Files::readSome(file.get(), chunk, sizeof chunk); });
        if (count == 0) {
            break;
        }
        data.append(chunk, count);
        if (static_cast<std::int64_t>(data.size()) > maximumFileBytes) {
            throw StoreError::unsafeLegacySource();
        }
    }
    const struct stat after = systemCalls([&] { return Files::status(file.get()); });
    const std::optional<struct stat> named = systemCalls([&] { return Files::linkStatusAt(folder, name); });
    if (!named) {
        throw StoreError::systemCall(ENOENT);
    }
    // The file changed or was replaced while it was read.
    if (!sameStatus(first, after) || !sameStatus(first, *named) || static_cast<std::int64_t>(data.size()) != first.st_size) {
        throw StoreError::unsafeLegacySource();
    }
    LegacyOAuthFileSource source;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    source.digest.assign(reinterpret_cast<const char*>(digest), sizeof digest);
    source.data = std::move(data);
    source.device = first.st_dev;
    source.inode = first.st_ino;
    source.size = first.st_size;
    source.modifiedSeconds = first.st_mtim.tv_sec;
    source.modifiedNanoseconds = first.st_mtim.tv_nsec;
    source.changedSeconds = first.st_ctim.tv_sec;
    source.changedNanoseconds = first.st_ctim.tv_nsec;
    source.owner = first.st_uid;
    source.permissions = static_cast<std::uint16_t>(first.st_mode & 0777);
    return source;
}

bool POSIXLegacyOAuthTokenFileStore::entryExists(int folder, const std::string& name) {
    return systemCalls([&] { return Files::linkStatusAt(folder, name); }).has_value();
}

void POSIXLegacyOAuthTokenFileStore::unlinkQuarantine(int folder, const LegacyOAuthFileSource& expected) {
    std::optional<struct stat> status;
    try {
        status = Files::linkStatusAt(folder, quarantineName_);
    } catch (const SystemError&) {
        throw StoreError::unsafeLegacySource();
    }
    if (!status || !matches(*status, expected)) {
        throw StoreError::unsafeLegacySource();
    }
    systemCalls([&] {
        Files::removeAt(folder, quarantineName_);
        Files::sync(folder);
    });
}

void POSIXLegacyOAuthTokenFileStore::restoreQuarantine(int folder) {
    systemCalls([&] {
        Files::renameNoReplaceAt(folder, quarantineName_, fileName_);
        Files::sync(folder);
    });
}

void POSIXLegacyOAuthTokenFileStore::quarantineAndDelete(int folder, const LegacyOAuthFileSource& expected) {
    if (beforeQuarantineRename_) {
        beforeQuarantineRename_();
    }
    systemCalls([&] { Files::renameNoReplaceAt(folder, fileName_, quarantineName_); });
    if (afterQuarantineRename_) {
        afterQuarantineRename_();
    }
    std::exception_ptr failure;
    try {
        const std::optional<LegacyOAuthFileSource> quarantined = readUnlocked(folder, quarantineName_);
        if (quarantined && sameFileAfterRename(*quarantined, expected)) {
            unlinkQuarantine(folder, *quarantined);
            return;
        }
        throw StoreError::unsafeLegacySource();
    } catch (...) {
        failure = std::current_exception();
    }
    // Put the file back under its name; a failure of that replaces the first one.
    if (entryExists(folder, quarantineName_)) {
        restoreQuarantine(folder);
    }
    std::rethrow_exception(failure);
}

void POSIXLegacyOAuthTokenFileStore::deleteStaleQuarantineIfPresent(int folder, const Acceptor& accepting) {
    const std::optional<LegacyOAuthFileSource> quarantined = readUnlocked(folder, quarantineName_);
    if (!quarantined) {
        return;
    }
    bool accepted = false;
    try {
        accepted = accepting(quarantined->data);
    } catch (...) {
        accepted = false;
    }
    if (accepted) {
        unlinkQuarantine(folder, *quarantined);
        return;
    }
    if (!entryExists(folder, fileName_)) {
        restoreQuarantine(folder);
    }
    throw StoreError::unsafeLegacySource();
}

std::optional<LegacyOAuthFileSource> POSIXLegacyOAuthTokenFileStore::read() {
    std::optional<LegacyOAuthFileSource> source;
    withExclusiveAccess([&](int folder) {
        if (entryExists(folder, quarantineName_)) {
            throw StoreError::unsafeLegacySource();
        }
        source = readUnlocked(folder, fileName_);
    });
    return source;
}

void POSIXLegacyOAuthTokenFileStore::deleteIfPresent(const Acceptor& acceptingCurrent, const Acceptor& acceptingQuarantine) {
    withExclusiveAccess([&](int folder) {
        deleteStaleQuarantineIfPresent(folder, acceptingQuarantine);
        const std::optional<LegacyOAuthFileSource> current = readUnlocked(folder, fileName_);
        if (!current) {
            return;
        }
        if (!acceptingCurrent(current->data)) {
            throw StoreError::unsafeLegacySource();
        }
        quarantineAndDelete(folder, *current);
    });
}

void POSIXLegacyOAuthTokenFileStore::deleteIfMatching(const LegacyOAuthFileSource& expected) {
    withExclusiveAccess([&](int folder) {
        if (const std::optional<LegacyOAuthFileSource> quarantined = readUnlocked(folder, quarantineName_)) {
            if (quarantined->data != expected.data) {
                if (!entryExists(folder, fileName_)) {
                    restoreQuarantine(folder);
                }
                throw StoreError::unsafeLegacySource();
            }
            unlinkQuarantine(folder, *quarantined);
        }
        const std::optional<LegacyOAuthFileSource> current = readUnlocked(folder, fileName_);
        if (!current || !sameFileAfterRename(*current, expected)) {
            throw StoreError::unsafeLegacySource();
        }
        quarantineAndDelete(folder, expected);
    });
}

}  // namespace tandrel
