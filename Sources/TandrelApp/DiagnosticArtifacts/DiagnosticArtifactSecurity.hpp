#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Files/FileDescriptor.hpp"

namespace tandrel {

// The owner-checked file operations behind every diagnostic and recovery file of the
// application: each entry is owned by the expected user and private to that user (folders 0700,
// files 0600), nothing is opened through a symbolic link, whole files are written through a
// synced temporary sibling and a rename. Failures are DiagnosticArtifactError; descriptors are
// closed and temporary or partial files removed on every failure. Stateless; any thread.
class DiagnosticArtifactSecurity {
public:
    // Marks a path as excluded from backups; may throw. Linux has no such attribute, so the
    // default does nothing.
    using BackupExcluder = std::function<void(const std::filesystem::path&)>;
    // Makes an open file's data durable; answers 0 or a failure whose cause is in errno.
    using FileSync = std::function<int(int)>;

    static void defaultBackupExcluder(const std::filesystem::path&) {}
    static int defaultFileSync(int descriptor);

    // An existing folder must be a real folder of the user and is reset to 0700; a missing one is
    // created (one level only, its parent must be a folder of the user).
    static void ensureDirectory(const std::filesystem::path& directory, uid_t expectedUserID, bool excludeFromBackup,
                                const BackupExcluder& backupExcluder = defaultBackupExcluder);
    // The size of the regular file of the user at `file`, nothing when no entry is there.
    static std::optional<std::int64_t> fileSizeIfPresent(const std::filesystem::path& file, uid_t expectedUserID);
    // The whole content of the user's regular file, nothing when no entry is there.
    static std::optional<std::string> readIfPresent(const std::filesystem::path& file, uid_t expectedUserID);
    // Replaces (or creates) `file` with exactly `data`, all or nothing.
    static void atomicReplace(std::string_view data, const std::filesystem::path& file, uid_t expectedUserID,
                              bool containsRawContent, const BackupExcluder& backupExcluder = defaultBackupExcluder,
                              const FileSync& fileSync = defaultFileSync);
    // As atomicReplace, but an existing `file` fails with systemCall(EEXIST) and stays untouched.
    static void atomicCreate(std::string_view data, const std::filesystem::path& file, uid_t expectedUserID,
                             bool containsRawContent, const BackupExcluder& backupExcluder = defaultBackupExcluder,
                             const FileSync& fileSync = defaultFileSync);
    // Copies the user's regular file `source` to a new private file `destination` (an existing
    // destination is replaced) and answers the source's size as it was when opened.
    static std::int64_t copyRegularFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                                        uid_t expectedUserID, bool containsRawContent,
                                        const BackupExcluder& backupExcluder = defaultBackupExcluder);
    // Writes `data` over the start of the existing file, keeping the rest and its length (a
    // header patched after capture).
    static void overwritePrefix(std::string_view data, const std::filesystem::path& file, uid_t expectedUserID,
                                bool containsRawContent, const BackupExcluder& backupExcluder = defaultBackupExcluder);
    // An open descriptor must be a regular file of the user.
    static void validateDescriptor(int descriptor, uid_t expectedUserID);
    // Opens `file` with `flags` plus no-follow and close-on-exec (mode 0600 when created), checks
    // that it is a regular file of the user and makes it 0600.
    static platform::FileDescriptor openPrivateFile(const std::filesystem::path& file, int flags, uid_t expectedUserID);
    // Writes every byte at the current offset.
    static void write(std::string_view data, int descriptor);
    // Writes every byte from `offset` on, leaving the descriptor's own offset alone.
    static void writeAt(std::string_view data, int descriptor, off_t offset);
    // Reads up to `size` bytes at the current offset; 0 at the end of the file.
    static std::size_t read(int descriptor, char* buffer, std::size_t size);
    // Calls the excluder; its own failure becomes backupExclusionFailed.
    static void excludeFromBackup(const BackupExcluder& backupExcluder, const std::filesystem::path& path);

private:
    static void writeThroughTemporary(std::string_view data, const std::filesystem::path& file, uid_t expectedUserID,
                                      bool containsRawContent, const BackupExcluder& backupExcluder,
                                      const FileSync& fileSync, bool replace);
};

}  // namespace tandrel
