#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// The owner-checked file operations behind every private file of the application: each entry is
// owned by the expected user and private to that user (folders 0700, files 0600), nothing is
// opened through a symbolic link, whole files are written through a synced temporary sibling and
// a rename. Failures are DiagnosticArtifactError. Stateless; any thread.
class DiagnosticArtifactSecurity {
public:
    // Marks a path as excluded from backups. Linux has no such attribute: the default does nothing.
    using BackupExcluder = std::function<void(const std::filesystem::path&)>;
    // Makes an open file's data durable; answers 0 or a failure whose cause is in errno.
    using FileSync = std::function<int(int)>;

    static void defaultBackupExcluder(const std::filesystem::path&) {}
    static int defaultFileSync(int descriptor);

    // An existing folder must be a real folder of the user and is reset to 0700; a missing one is
    // created (one level only, its parent must be a folder of the user).
    static void ensureDirectory(const std::filesystem::path& directory, uid_t expectedUserID, bool excludeFromBackup,
                                const BackupExcluder& backupExcluder);
    // The size of the regular file of the user at `file`, nothing when no entry is there.
    static std::optional<std::int64_t> fileSizeIfPresent(const std::filesystem::path& file, uid_t expectedUserID);
    // The whole content, nothing when the file is missing or empty.
    static std::optional<std::string> readIfPresent(const std::filesystem::path& file, uid_t expectedUserID);
    // Replaces (or creates) `file` with exactly `data`, all or nothing.
    static void atomicReplace(std::string_view data, const std::filesystem::path& file, uid_t expectedUserID,
                              bool containsRawContent, const BackupExcluder& backupExcluder, const FileSync& fileSync);
    // As atomicReplace, but an existing `file` fails with systemCall(EEXIST) and stays untouched.
    static void atomicCreate(std::string_view data, const std::filesystem::path& file, uid_t expectedUserID,
                             bool containsRawContent, const BackupExcluder& backupExcluder, const FileSync& fileSync);
    // An open descriptor must be a regular file of the user.
    static void validateDescriptor(int descriptor, uid_t expectedUserID);
    // Writes every byte at the current offset.
    static void write(std::string_view data, int descriptor);

private:
    static void writeThroughTemporary(std::string_view data, const std::filesystem::path& file, uid_t expectedUserID,
                                      bool containsRawContent, const BackupExcluder& backupExcluder,
                                      const FileSync& fileSync, bool replace);
};

}  // namespace tandrel
