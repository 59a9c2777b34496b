#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactSecurity.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactError.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "Platform/Files/UntrustedEntryError.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

using Case = DiagnosticArtifactError::Case;

constexpr std::size_t copyChunkBytes = 65536;

// The entry must be a regular file (a link is not one) owned by the user.
void requireRegularFileOf(const struct stat& status, uid_t expectedUserID) {
    if (!S_ISREG(status.st_mode)) {
        throw DiagnosticArtifactError(Case::invalidFile);
    }
    if (status.st_uid != expectedUserID) {
        throw DiagnosticArtifactError(Case::wrongOwner);
    }
}

platform::FileDescriptor openOwned(const fs::path& path, int flags, uid_t expectedUserID) {
    return DiagnosticArtifactError::reporting([&] { return platform::Files::openOwned(path, flags, expectedUserID, 0600); });
}

void changeModeToPrivate(int descriptor) {
    DiagnosticArtifactError::reporting([&] { platform::Files::changeMode(descriptor, 0600); });
}

}  // namespace

void DiagnosticArtifactSecurity::excludeFromBackup(const BackupExcluder& backupExcluder, const fs::path& path) {
    try {
        backupExcluder(path);
    } catch (...) {
        throw DiagnosticArtifactError(Case::backupExclusionFailed);
    }
}

int DiagnosticArtifactSecurity::defaultFileSync(int descriptor) {
    try {
        platform::Files::sync(descriptor);
        return 0;
    } catch (const platform::SystemError& error) {
        errno = error.errorNumber();
        return -1;
    }
}

void DiagnosticArtifactSecurity::ensureDirectory(const fs::path& directory, uid_t expectedUserID, bool excludeFromBackup,
                                                 const BackupExcluder& backupExcluder) {
    // One level only: a missing folder is made only inside a real folder of the user.
    struct stat found {};
    struct stat parent {};
    if (lstat(directory.c_str(), &found) != 0 && errno == ENOENT &&
        (lstat(directory.parent_path().c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode) ||
         parent.st_uid != expectedUserID)) {
        throw DiagnosticArtifactError(Case::invalidDirectory);
    }
    DiagnosticArtifactError::reporting([&] { platform::OwnerOnlyFolder::ensure(directory, expectedUserID); });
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
    DiagnosticArtifactError::reporting([&] { platform::Files::requireOwnedRegularFile(descriptor, expectedUserID); });
}

platform::FileDescriptor DiagnosticArtifactSecurity::openPrivateFile(const fs::path& file, int flags, uid_t expectedUserID) {
    platform::FileDescriptor descriptor = openOwned(file, flags, expectedUserID);
    changeModeToPrivate(descriptor.get());
    return descriptor;
}

std::optional<std::string> DiagnosticArtifactSecurity::readIfPresent(const fs::path& file, uid_t expectedUserID) {
    const platform::FileDescriptor descriptor = DiagnosticArtifactError::reporting([&] { return platform::Files::openIfPresent(file, O_RDONLY | O_NOFOLLOW); });
    if (!descriptor.valid()) {
        return std::nullopt;
    }
    validateDescriptor(descriptor.get(), expectedUserID);
    return DiagnosticArtifactError::reporting([&] { return platform::Files::readToEnd(descriptor.get()); });
}

std::size_t DiagnosticArtifactSecurity::read(int descriptor, char* buffer, std::size_t size) {
    return DiagnosticArtifactError::reporting([&] { return platform::Files::readSome(descriptor, buffer, size); });
}

void DiagnosticArtifactSecurity::write(std::string_view data, int descriptor) {
    DiagnosticArtifactError::reporting([&] { platform::Files::writeEverything(descriptor, data); });
}

void DiagnosticArtifactSecurity::writeAt(std::string_view data, int descriptor, off_t offset) {
    DiagnosticArtifactError::reporting([&] { platform::Files::writeEverythingAt(descriptor, data, offset); });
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
    platform::FileDescriptor descriptor = openOwned(temporary, O_WRONLY | O_CREAT | O_EXCL, expectedUserID);
    try {
        changeModeToPrivate(descriptor.get());
        write(data, descriptor.get());
        if (containsRawContent) {
            excludeFromBackup(backupExcluder, temporary);
        }
        if (fileSync(descriptor.get()) != 0) {
            throw DiagnosticArtifactError::systemCall(errno);
        }
        if (!replace) {
            DiagnosticArtifactError::reporting([&] { platform::Files::renameNoReplace(temporary, file); });
        } else if (rename(temporary.c_str(), file.c_str()) != 0) {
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
    const platform::FileDescriptor input = openOwned(source, O_RDONLY, expectedUserID);
    const struct stat status = DiagnosticArtifactError::reporting([&] { return platform::Files::status(input.get(), source); });
    if (fileSizeIfPresent(destination, expectedUserID) && unlink(destination.c_str()) != 0) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    platform::FileDescriptor output = openOwned(destination, O_WRONLY | O_CREAT | O_EXCL, expectedUserID);
    try {
        if (containsRawContent) {
            excludeFromBackup(backupExcluder, destination);
        }
        char buffer[copyChunkBytes];
        while (const std::size_t count = read(input.get(), buffer, sizeof buffer)) {
            write(std::string_view(buffer, count), output.get());
        }
        changeModeToPrivate(output.get());
        DiagnosticArtifactError::reporting([&] { platform::Files::sync(output.get(), destination); });
    } catch (...) {
        output.reset();
        unlink(destination.c_str());
        throw;
    }
    return static_cast<std::int64_t>(status.st_size);
}

void DiagnosticArtifactSecurity::overwritePrefix(std::string_view data, const fs::path& file, uid_t expectedUserID,
                                                 bool containsRawContent, const BackupExcluder& backupExcluder) {
    const platform::FileDescriptor descriptor = openPrivateFile(file, O_WRONLY, expectedUserID);
    if (containsRawContent) {
        excludeFromBackup(backupExcluder, file);
    }
    writeAt(data, descriptor.get(), 0);
}

}  // namespace tandrel
