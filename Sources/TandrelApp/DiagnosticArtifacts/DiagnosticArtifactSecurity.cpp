#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactSecurity.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactError.hpp"
#include "TandrelApp/DiagnosticArtifacts/UniqueFileDescriptor.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

using Case = DiagnosticArtifactError::Case;

constexpr std::size_t copyChunkBytes = 65536;

// Repeats `writeCall(bytes, size, offset)` from `offset` on until every byte is written; a call
// that writes nothing or fails throws systemCall.
template <typename WriteCall>
void writeFully(std::string_view data, off_t offset, WriteCall&& writeCall) {
    while (!data.empty()) {
        const ssize_t written = writeCall(data.data(), data.size(), offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 1) {
            throw DiagnosticArtifactError::systemCall(written < 0 ? errno : EIO);
        }
        data.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
}

void changeModeToPrivate(int descriptor) {
    if (fchmod(descriptor, 0600) != 0) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
}

// The entry must be a regular file (a link is not one) owned by the user.
void requireRegularFileOf(const struct stat& status, uid_t expectedUserID) {
    if (!S_ISREG(status.st_mode)) {
        throw DiagnosticArtifactError(Case::invalidFile);
    }
    if (status.st_uid != expectedUserID) {
        throw DiagnosticArtifactError(Case::wrongOwner);
    }
}

struct stat statOf(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    return status;
}

UniqueFileDescriptor openOrThrow(const fs::path& path, int flags, mode_t mode = 0) {
    UniqueFileDescriptor descriptor(open(path.c_str(), flags, mode));
    if (!descriptor.valid()) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    return descriptor;
}

}  // namespace

void DiagnosticArtifactSecurity::excludeFromBackup(const BackupExcluder& backupExcluder, const fs::path& path) {
    try {
        backupExcluder(path);
    } catch (...) {
        throw DiagnosticArtifactError(Case::backupExclusionFailed);
    }
}

int DiagnosticArtifactSecurity::defaultFileSync(int descriptor) { return fsync(descriptor); }

void DiagnosticArtifactSecurity::ensureDirectory(const fs::path& directory, uid_t expectedUserID, bool excludeFromBackup,
                                                 const BackupExcluder& backupExcluder) {
    struct stat status {};
    if (lstat(directory.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            throw DiagnosticArtifactError(Case::invalidDirectory);
        }
        if (status.st_uid != expectedUserID) {
            throw DiagnosticArtifactError(Case::wrongOwner);
        }
        if (chmod(directory.c_str(), 0700) != 0) {
            throw DiagnosticArtifactError::systemCall(errno);
        }
    } else if (errno == ENOENT) {
        struct stat parent {};
        if (lstat(directory.parent_path().c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode) || parent.st_uid != expectedUserID) {
            throw DiagnosticArtifactError(Case::invalidDirectory);
        }
        if (mkdir(directory.c_str(), 0700) != 0) {
            throw DiagnosticArtifactError::systemCall(errno);
        }
    } else {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    if (excludeFromBackup) {
        DiagnosticArtifactSecurity::excludeFromBackup(backupExcluder, directory);
    }
}

std::optional<std::int64_t> DiagnosticArtifactSecurity::fileSizeIfPresent(const fs::path& file, uid_t expectedUserID) {
    struct stat status {};
    if (lstat(file.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw DiagnosticArtifactError::systemCall(errno);
    }
    requireRegularFileOf(status, expectedUserID);
    return static_cast<std::int64_t>(status.st_size);
}

void DiagnosticArtifactSecurity::validateDescriptor(int descriptor, uid_t expectedUserID) {
    requireRegularFileOf(statOf(descriptor), expectedUserID);
}

UniqueFileDescriptor DiagnosticArtifactSecurity::openPrivateFile(const fs::path& file, int flags, uid_t expectedUserID) {
    UniqueFileDescriptor descriptor = openOrThrow(file, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    validateDescriptor(descriptor.get(), expectedUserID);
    changeModeToPrivate(descriptor.get());
    return descriptor;
}

std::optional<std::string> DiagnosticArtifactSecurity::readIfPresent(const fs::path& file, uid_t expectedUserID) {
    UniqueFileDescriptor descriptor(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor.valid()) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw DiagnosticArtifactError::systemCall(errno);
    }
    validateDescriptor(descriptor.get(), expectedUserID);
    std::string content;
    char buffer[copyChunkBytes];
    while (const std::size_t count = read(descriptor.get(), buffer, sizeof buffer)) {
        content.append(buffer, count);
    }
    return content;
}

std::size_t DiagnosticArtifactSecurity::read(int descriptor, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            throw DiagnosticArtifactError::systemCall(errno);
        }
    }
}

void DiagnosticArtifactSecurity::write(std::string_view data, int descriptor) {
    writeFully(data, 0, [descriptor](const char* bytes, std::size_t size, off_t) { return ::write(descriptor, bytes, size); });
}

void DiagnosticArtifactSecurity::writeAt(std::string_view data, int descriptor, off_t offset) {
    writeFully(data, offset, [descriptor](const char* bytes, std::size_t size, off_t at) {
        return pwrite(descriptor, bytes, size, at);
    });
}

void DiagnosticArtifactSecurity::atomicReplace(std::string_view data, const fs::path& file, uid_t expectedUserID,
                                               bool containsRawContent, const BackupExcluder& backupExcluder,
                                               const FileSync& fileSync) {
    fileSizeIfPresent(file, expectedUserID);  // only to refuse a link, a foreign or an odd entry
    writeThroughTemporary(data, file, expectedUserID, containsRawContent, backupExcluder, fileSync, true);
}

void DiagnosticArtifactSecurity::atomicCreate(std::string_view data, const fs::path& file, uid_t expectedUserID,
                                              bool containsRawContent, const BackupExcluder& backupExcluder,
                                              const FileSync& fileSync) {
    writeThroughTemporary(data, file, expectedUserID, containsRawContent, backupExcluder, fileSync, false);
}

void DiagnosticArtifactSecurity::writeThroughTemporary(std::string_view data, const fs::path& file, uid_t expectedUserID,
                                                       bool containsRawContent, const BackupExcluder& backupExcluder,
                                                       const FileSync& fileSync, bool replace) {
    const fs::path temporary =
        file.parent_path() / ("." + file.filename().string() + "." + newUUIDText() + ".tmp");
    UniqueFileDescriptor descriptor = openOrThrow(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    try {
        validateDescriptor(descriptor.get(), expectedUserID);
        changeModeToPrivate(descriptor.get());
        write(data, descriptor.get());
        if (containsRawContent) {
            excludeFromBackup(backupExcluder, temporary);
        }
        if (fileSync(descriptor.get()) != 0) {
            throw DiagnosticArtifactError::systemCall(errno);
        }
        const int renamed = replace ? rename(temporary.c_str(), file.c_str())
                                    : renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
        if (renamed != 0) {
            throw DiagnosticArtifactError::systemCall(errno);
        }
    } catch (...) {
        descriptor.reset();
        unlink(temporary.c_str());
        throw;
    }
}

std::int64_t DiagnosticArtifactSecurity::copyRegularFile(const fs::path& source, const fs::path& destination,
                                                         uid_t expectedUserID, bool containsRawContent,
                                                         const BackupExcluder& backupExcluder) {
    UniqueFileDescriptor input = openOrThrow(source, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const struct stat status = statOf(input.get());
    requireRegularFileOf(status, expectedUserID);
    if (fileSizeIfPresent(destination, expectedUserID) && unlink(destination.c_str()) != 0) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    UniqueFileDescriptor output =
        openOrThrow(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    try {
        validateDescriptor(output.get(), expectedUserID);
        if (containsRawContent) {
            excludeFromBackup(backupExcluder, destination);
        }
        char buffer[copyChunkBytes];
        while (const std::size_t count = read(input.get(), buffer, sizeof buffer)) {
            write(std::string_view(buffer, count), output.get());
        }
        changeModeToPrivate(output.get());
        if (fsync(output.get()) != 0) {
            throw DiagnosticArtifactError::systemCall(errno);
        }
    } catch (...) {
        output.reset();
        unlink(destination.c_str());
        throw;
    }
    return static_cast<std::int64_t>(status.st_size);
}

void DiagnosticArtifactSecurity::overwritePrefix(std::string_view data, const fs::path& file, uid_t expectedUserID,
                                                 bool containsRawContent, const BackupExcluder& backupExcluder) {
    const UniqueFileDescriptor descriptor = openPrivateFile(file, O_WRONLY, expectedUserID);
    if (containsRawContent) {
        excludeFromBackup(backupExcluder, file);
    }
    writeAt(data, descriptor.get(), 0);
}

}  // namespace tandrel
