#include "TandrelApp/TemporaryArtifacts/DiagnosticArtifactSecurity.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TandrelApp/TemporaryArtifacts/DiagnosticArtifactError.hpp"
#include "TandrelApp/TemporaryArtifacts/UUIDText.hpp"
#include "TandrelApp/TemporaryArtifacts/UniqueFileDescriptor.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

using Case = DiagnosticArtifactError::Case;

void exclude(const DiagnosticArtifactSecurity::BackupExcluder& backupExcluder, const fs::path& path) {
    try {
        backupExcluder(path);
    } catch (...) {
        throw DiagnosticArtifactError(Case::backupExclusionFailed);
    }
}

}  // namespace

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
        exclude(backupExcluder, directory);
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
    if (!S_ISREG(status.st_mode)) {
        throw DiagnosticArtifactError(Case::invalidFile);
    }
    if (status.st_uid != expectedUserID) {
        throw DiagnosticArtifactError(Case::wrongOwner);
    }
    return static_cast<std::int64_t>(status.st_size);
}

void DiagnosticArtifactSecurity::validateDescriptor(int descriptor, uid_t expectedUserID) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw DiagnosticArtifactError(Case::invalidFile);
    }
    if (status.st_uid != expectedUserID) {
        throw DiagnosticArtifactError(Case::wrongOwner);
    }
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
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(descriptor.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw DiagnosticArtifactError::systemCall(errno);
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    if (content.empty()) {
        return std::nullopt;
    }
    return content;
}

void DiagnosticArtifactSecurity::write(std::string_view data, int descriptor) {
    while (!data.empty()) {
        const ssize_t written = ::write(descriptor, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 1) {
            throw DiagnosticArtifactError::systemCall(written < 0 ? errno : EIO);
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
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
        file.parent_path() / ("." + file.filename().string() + "." + UUIDText::randomUpperCase() + ".tmp");
    UniqueFileDescriptor descriptor(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!descriptor.valid()) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    try {
        validateDescriptor(descriptor.get(), expectedUserID);
        if (fchmod(descriptor.get(), 0600) != 0) {
            throw DiagnosticArtifactError::systemCall(errno);
        }
        write(data, descriptor.get());
        if (containsRawContent) {
            exclude(backupExcluder, temporary);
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

}  // namespace tandrel
