#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Files/FileDescriptor.hpp"

namespace tandrel::platform {

// The POSIX file steps every subsystem builds on, each written once. Every failure is a
// SystemError naming the path (an UntrustedEntryError when an entry fails an owner check);
// interrupted calls are repeated. Stateless; any thread.
class Files {
public:
    Files() = delete;

    static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

    // open(2) with close-on-exec added; `mode` applies when O_CREAT creates the file.
    static FileDescriptor open(const std::filesystem::path& file, int flags, mode_t mode = 0600);
    // As open, but an absent entry (ENOENT) answers an invalid descriptor.
    static FileDescriptor openIfPresent(const std::filesystem::path& file, int flags, mode_t mode = 0600);
    // Opens without following a link (a link is ELOOP) and requires a regular file owned by
    // `owner`; `mode` applies when O_CREAT creates it. The one open for files that hold private data.
    static FileDescriptor openOwned(const std::filesystem::path& file, int flags, uid_t owner = ::geteuid(),
                                    mode_t mode = 0600);
    // The open descriptor must be a regular file owned by `owner`; answers its status.
    static struct stat requireOwnedRegularFile(int descriptor, uid_t owner, const std::filesystem::path& file = {});
    static struct stat status(int descriptor, const std::filesystem::path& file = {});
    static void changeMode(int descriptor, mode_t mode, const std::filesystem::path& file = {});

    // Reads up to `size` bytes at the current offset; 0 at the end of the file.
    static std::size_t readSome(int descriptor, char* buffer, std::size_t size, const std::filesystem::path& file = {});
    // Reads up to `size` bytes from `offset` on, leaving the descriptor's own offset alone.
    static std::size_t readSomeAt(int descriptor, char* buffer, std::size_t size, off_t offset,
                                  const std::filesystem::path& file = {});
    // Reads to the end of the file, or until more than `limit` bytes are in hand (the caller sees
    // a longer answer and decides).
    static std::string readToEnd(int descriptor, std::size_t limit = unlimited, const std::filesystem::path& file = {});
    // Writes every byte at the current offset, however short the single writes come back.
    static void writeEverything(int descriptor, std::string_view data, const std::filesystem::path& file = {});
    // Writes every byte from `offset` on, leaving the descriptor's own offset alone.
    static void writeEverythingAt(int descriptor, std::string_view data, off_t offset,
                                  const std::filesystem::path& file = {});

    // Moves the descriptor's offset back to the start of the file.
    static void rewind(int descriptor, const std::filesystem::path& file = {});

    // Makes the file's data and size durable.
    static void sync(int descriptor, const std::filesystem::path& file = {});
    // Makes a folder's entries (creations, renames, removals) durable; a link is not followed.
    static void syncFolder(const std::filesystem::path& folder);

    // lstat(2): the entry itself, a link not followed; nothing when no entry has the name (ENOENT).
    static std::optional<struct stat> linkStatus(const std::filesystem::path& entry);
    // mkdir(2) of one folder at `mode` (less the umask); false when an entry already has the name.
    static bool makeFolder(const std::filesystem::path& folder, mode_t mode);
    // chmod(2) of the entry at the path.
    static void changeMode(const std::filesystem::path& entry, mode_t mode);
    // unlink(2) of the name; the removed entry is not synced away (see syncFolder).
    static void remove(const std::filesystem::path& file);

    // The same steps relative to an open folder, so that a renamed or replaced folder cannot
    // redirect them: openat(2), fstatat(2) without following a final link, unlinkat(2). `path`
    // names the entry in errors.
    static FileDescriptor openIfPresentAt(int folder, const std::string& name, int flags);
    static std::optional<struct stat> linkStatusAt(int folder, const std::string& name);
    // Creates an empty regular file at `mode` (less the umask) without opening it (mknodat(2));
    // false when an entry already has the name. For files another component of this process
    // may hold open with POSIX locks: closing any descriptor of a file drops all of them.
    static bool makeRegularFileAt(int folder, const std::string& name, mode_t mode,
                                  const std::filesystem::path& path = {});
    // fchmodat(2) without opening the file and without following a final link: a link in its
    // place is an UntrustedEntryError.
    static void changeModeAt(int folder, const std::string& name, mode_t mode, const std::filesystem::path& path = {});
    static void removeAt(int folder, const std::string& name);
    // The names in the open folder, hidden ones included, without "." and "..", in the order the
    // file system gives them; each call lists from the start. `path` names the folder in errors.
    static std::vector<std::string> entryNamesAt(int folder, const std::filesystem::path& path = {});

    // Moves `from` to `to` only when nothing is at `to` (renameat2 RENAME_NOREPLACE); an entry at
    // `to` fails with EEXIST and both stay as they were.
    static void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
    // The same within one open folder.
    static void renameNoReplaceAt(int folder, const std::string& from, const std::string& to);
    // Moves the file `from` to `to`, replacing what is there. Across file systems (EXDEV) the data
    // is copied into a 0600 file beside `to`, made durable and renamed over it; `from` is then
    // removed. Either way `to` never shows a half-written file.
    static void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

    // The running program's own file (/proc/self/exe); none when the kernel cannot tell it.
    static std::optional<std::filesystem::path> runningExecutable();
};

}  // namespace tandrel::platform
