#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::settingsfile {

// The POSIX steps that the settings files share. Every failure throws a SystemError with the call's
// errno (EIO when it reports none); descriptors never leak.

inline constexpr std::size_t maximumFileSize = 8 * 1024 * 1024;

// The trusted read: nothing when the file does not exist; the bytes when it is a regular file of the
// effective user without any group or other permission bit, at most 8 MiB, unchanged while read.
// A symbolic link is refused (ELOOP); a file that fails the checks throws CocoaError::fileReadCorruptFile.
std::optional<std::string> readTrusted(const std::filesystem::path& url);

// "." + name + ".staging-" + a new upper-case UUID, beside `url`.
std::filesystem::path stagingURL(const std::filesystem::path& url);

// Creates `url` (which must not exist) with mode 0600, writes `bytes` and syncs the file to disk.
void writeSyncedNewFile(const std::filesystem::path& url, std::string_view bytes);

// Replaces `destination` by `source` in one step (rename).
void installFile(const std::filesystem::path& source, const std::filesystem::path& destination);

// Sets mode 0600 on an existing file without following a symbolic link.
void restrictToOwner(const std::filesystem::path& url);

// Flushes a file, or a folder's entries, to stable storage (no symbolic links followed).
void syncFile(const std::filesystem::path& url);
void syncDirectory(const std::filesystem::path& url);

// Removes a file; a missing file is no error.
void removeFile(const std::filesystem::path& url);

bool fileExists(const std::filesystem::path& url);

}  // namespace tandrel::settingsfile
