#include "Platform/Files/Files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "Platform/Files/UntrustedEntryError.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel::platform {

namespace fs = std::filesystem;

namespace {

std::string named(const char* operation, const fs::path& file) {
    return file.empty() ? std::string(operation) + " a file" : std::string(operation) + " " + file.string();
}

std::string listing(const fs::path& folder) {
    return folder.empty() ? "Could not list a folder" : "Could not list the folder " + folder.string();
}

// Repeats `call(bytes, size, offset)` until every byte is written; a call that writes nothing
// fails with EIO rather than looping for ever.
template <typename WriteCall>
void writeLoop(std::string_view data, off_t offset, const fs::path& file, WriteCall&& call) {
    while (!data.empty()) {
        const ssize_t written = call(data.data(), data.size(), offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 1) {
            throw SystemError(written < 0 ? errno : EIO, named("Could not write", file));
        }
        data.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
}

}  // namespace

FileDescriptor Files::open(const fs::path& file, int flags, mode_t mode) {
    FileDescriptor descriptor = openIfPresent(file, flags, mode);
    if (!descriptor.valid()) {
        throw SystemError(ENOENT, named("Could not open", file));
    }
    return descriptor;
}

FileDescriptor Files::openIfPresent(const fs::path& file, int flags, mode_t mode) {
    for (;;) {
        FileDescriptor descriptor(::open(file.c_str(), flags | O_CLOEXEC, mode));
        if (descriptor.valid() || errno == ENOENT) {
            return descriptor;
        }
        if (errno != EINTR) {
            SystemError::throwLast(named("Could not open", file));
        }
    }
}

FileDescriptor Files::openOwned(const fs::path& file, int flags, uid_t owner, mode_t mode) {
    FileDescriptor descriptor = open(file, flags | O_NOFOLLOW, mode);
    requireOwnedRegularFile(descriptor.get(), owner, file);
    return descriptor;
}

struct stat Files::requireOwnedRegularFile(int descriptor, uid_t owner, const fs::path& file) {
    const struct stat found = status(descriptor, file);
    if (!S_ISREG(found.st_mode)) {
        throw UntrustedEntryError(UntrustedEntryError::Reason::notRegularFile, file);
    }
    if (found.st_uid != owner) {
        throw UntrustedEntryError(UntrustedEntryError::Reason::foreignOwner, file);
    }
    return found;
}

struct stat Files::status(int descriptor, const fs::path& file) {
    struct stat found {};
    if (::fstat(descriptor, &found) != 0) {
        SystemError::throwLast(named("Could not inspect", file));
    }
    return found;
}

void Files::changeMode(int descriptor, mode_t mode, const fs::path& file) {
    if (::fchmod(descriptor, mode) != 0) {
        SystemError::throwLast(named("Could not change the permissions of", file));
    }
}

std::size_t Files::readSome(int descriptor, char* buffer, std::size_t size, const fs::path& file) {
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            SystemError::throwLast(named("Could not read", file));
        }
    }
}

std::size_t Files::readSomeAt(int descriptor, char* buffer, std::size_t size, off_t offset, const fs::path& file) {
    for (;;) {
        const ssize_t count = ::pread(descriptor, buffer, size, offset);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            SystemError::throwLast(named("Could not read", file));
        }
    }
}

std::string Files::readToEnd(int descriptor, std::size_t limit, const fs::path& file) {
    std::string content;
    char buffer[65536];
    while (content.size() <= limit) {
        const std::size_t count = readSome(descriptor, buffer, sizeof buffer, file);
        if (count == 0) {
            break;
        }
        content.append(buffer, count);
    }
    return content;
}

void Files::writeEverything(int descriptor, std::string_view data, const fs::path& file) {
    writeLoop(data, 0, file, [descriptor](const char* bytes, std::size_t size, off_t) { return ::write(descriptor, bytes, size); });
}

void Files::writeEverythingAt(int descriptor, std::string_view data, off_t offset, const fs::path& file) {
    writeLoop(data, offset, file, [descriptor](const char* bytes, std::size_t size, off_t at) {
        return ::pwrite(descriptor, bytes, size, at);
    });
}

void Files::rewind(int descriptor, const fs::path& file) {
    if (::lseek(descriptor, 0, SEEK_SET) != 0) {
        SystemError::throwLast(named("Could not rewind", file));
    }
}

void Files::sync(int descriptor, const fs::path& file) {
    while (::fsync(descriptor) != 0) {
        if (errno != EINTR) {
            SystemError::throwLast(named("Could not sync", file));
        }
    }
}

void Files::syncFolder(const fs::path& folder) {
    const FileDescriptor descriptor = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    sync(descriptor.get(), folder);
}

std::optional<struct stat> Files::linkStatus(const fs::path& entry) {
    struct stat found {};
    if (::lstat(entry.c_str(), &found) == 0) {
        return found;
    }
    if (errno == ENOENT) {
        return std::nullopt;
    }
    SystemError::throwLast(named("Could not inspect", entry));
}

bool Files::makeFolder(const fs::path& folder, mode_t mode) {
    if (::mkdir(folder.c_str(), mode) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    SystemError::throwLast(named("Could not create", folder));
}

void Files::changeMode(const fs::path& entry, mode_t mode) {
    if (::chmod(entry.c_str(), mode) != 0) {
        SystemError::throwLast(named("Could not change the permissions of", entry));
    }
}

void Files::remove(const fs::path& file) {
    if (::unlink(file.c_str()) != 0) {
        SystemError::throwLast(named("Could not remove", file));
    }
}

FileDescriptor Files::openIfPresentAt(int folder, const std::string& name, int flags) {
    for (;;) {
        FileDescriptor descriptor(::openat(folder, name.c_str(), flags | O_CLOEXEC));
        if (descriptor.valid() || errno == ENOENT) {
            return descriptor;
        }
        if (errno != EINTR) {
            SystemError::throwLast(named("Could not open", name));
        }
    }
}

std::optional<struct stat> Files::linkStatusAt(int folder, const std::string& name) {
    struct stat found {};
    if (::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0) {
        return found;
    }
    if (errno == ENOENT) {
        return std::nullopt;
    }
    SystemError::throwLast(named("Could not inspect", name));
}

bool Files::makeRegularFileAt(int folder, const std::string& name, mode_t mode, const fs::path& path) {
    if (::mknodat(folder, name.c_str(), S_IFREG | mode, 0) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    SystemError::throwLast(named("Could not create", path.empty() ? fs::path(name) : path));
}

void Files::changeModeAt(int folder, const std::string& name, mode_t mode, const fs::path& path) {
    // Without following a link, glibc reaches the file through an O_PATH descriptor, whose close
    // releases no lock of the process.
    if (::fchmodat(folder, name.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) {
        return;
    }
    if (errno == EOPNOTSUPP) {
        throw UntrustedEntryError(UntrustedEntryError::Reason::symbolicLink, path.empty() ? fs::path(name) : path);
    }
    SystemError::throwLast(named("Could not change the permissions of", path.empty() ? fs::path(name) : path));
}

std::vector<std::string> Files::entryNamesAt(int folder, const fs::path& path) {
    // The listing reads through a duplicate, so closing it leaves the caller's descriptor open.
    const int duplicate = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        SystemError::throwLast(listing(path));
    }
    DIR* stream = ::fdopendir(duplicate);
    if (stream == nullptr) {
        const int error = errno;
        ::close(duplicate);
        throw SystemError(error, listing(path));
    }
    // The duplicate shares the caller's offset: an earlier listing may have moved it to the end.
    ::rewinddir(stream);
    std::vector<std::string> names;
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(stream);
    if (error != 0) {
        throw SystemError(error, listing(path));
    }
    return names;
}

void Files::removeAt(int folder, const std::string& name) {
    if (::unlinkat(folder, name.c_str(), 0) != 0) {
        SystemError::throwLast(named("Could not remove", name));
    }
}

void Files::renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        SystemError::throwLast("Could not move " + from.string() + " to " + to.string());
    }
}

void Files::renameNoReplaceAt(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) != 0) {
        SystemError::throwLast("Could not move " + from + " to " + to);
    }
}

void Files::moveReplacing(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return;
    }
    if (errno != EXDEV) {
        SystemError::throwLast("Could not move " + from.string() + " to " + to.string());
    }
    FileDescriptor source = open(from, O_RDONLY | O_NOFOLLOW);
    std::string pattern = (to.parent_path() / ("." + to.filename().string() + ".move-XXXXXX")).string();
    FileDescriptor copy(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!copy.valid()) {
        SystemError::throwLast("Could not create a file beside " + to.string());
    }
    const fs::path staged = pattern;
    try {
        std::string buffer(1 << 20, '\0');
        while (const std::size_t count = readSome(source.get(), buffer.data(), buffer.size(), from)) {
            writeEverything(copy.get(), std::string_view(buffer.data(), count), staged);
        }
        sync(copy.get(), staged);
        if (::rename(staged.c_str(), to.c_str()) != 0) {
            SystemError::throwLast("Could not move " + staged.string() + " to " + to.string());
        }
    } catch (...) {
        ::unlink(staged.c_str());
        throw;
    }
    ::unlink(from.c_str());
}

std::optional<std::filesystem::path> Files::runningExecutable() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) {
        return std::nullopt;
    }
    return executable;
}

}  // namespace tandrel::platform
