#include "TandrelApp/Configuration/SettingsFileIO.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TandrelApp/Configuration/CocoaError.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel::settingsfile {

namespace {

[[noreturn]] void throwErrno(const std::string& operation) {
    const int error = errno;
    throw SystemError(error == 0 ? EIO : error, operation);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

struct stat statusOf(const Descriptor& file, const std::filesystem::path& url) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        throwErrno("Could not inspect " + url.string());
    }
    return status;
}

void syncPath(const std::filesystem::path& url, int extraFlags) {
    const Descriptor file(::open(url.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | extraFlags));
    if (file.get() < 0) {
        throwErrno("Could not open " + url.string() + " to sync it");
    }
    if (::fsync(file.get()) != 0) {
        throwErrno("Could not sync " + url.string());
    }
}

}  // namespace

std::optional<std::string> readTrusted(const std::filesystem::path& url) {
    const Descriptor file(::open(url.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwErrno("Could not open " + url.string());
    }
    const struct stat before = statusOf(file, url);
    const bool trusted = S_ISREG(before.st_mode) && before.st_uid == ::geteuid() && (before.st_mode & 077) == 0 &&
                         static_cast<std::size_t>(before.st_size) <= maximumFileSize;
    if (!trusted) {
        throw CocoaError::fileReadCorruptFile();
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(before.st_size));
    char chunk[16384];
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("Could not read " + url.string());
        }
        if (count == 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
        if (bytes.size() > maximumFileSize) {
            throw CocoaError::fileReadCorruptFile();
        }
    }
    const struct stat after = statusOf(file, url);
    if (after.st_dev != before.st_dev || after.st_ino != before.st_ino || after.st_size != before.st_size ||
        bytes.size() != static_cast<std::size_t>(before.st_size)) {
        throw CocoaError::fileReadCorruptFile();
    }
    return bytes;
}

std::filesystem::path stagingURL(const std::filesystem::path& url) {
    return url.parent_path() / ("." + url.filename().string() + ".staging-" + newUUIDText());
}

void writeSyncedNewFile(const std::filesystem::path& url, std::string_view bytes) {
    const Descriptor file(::open(url.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        throwErrno("Could not create " + url.string());
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("Could not write " + url.string());
        }
        written += static_cast<std::size_t>(count);
    }
    if (::fchmod(file.get(), 0600) != 0) {
        throwErrno("Could not restrict the permissions of " + url.string());
    }
    if (::fsync(file.get()) != 0) {
        throwErrno("Could not sync " + url.string());
    }
}

void installFile(const std::filesystem::path& source, const std::filesystem::path& destination) {
    if (::rename(source.c_str(), destination.c_str()) != 0) {
        throwErrno("Could not move the new settings into place at " + destination.string());
    }
}

void restrictToOwner(const std::filesystem::path& url) {
    const Descriptor file(::open(url.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        throwErrno("Could not open " + url.string());
    }
    if (::fchmod(file.get(), 0600) != 0) {
        throwErrno("Could not restrict the permissions of " + url.string());
    }
}

void syncFile(const std::filesystem::path& url) { syncPath(url, 0); }

void syncDirectory(const std::filesystem::path& url) { syncPath(url, O_DIRECTORY); }

void removeFile(const std::filesystem::path& url) {
    if (::unlink(url.c_str()) != 0 && errno != ENOENT) {
        throwErrno("Could not remove " + url.string());
    }
}

bool fileExists(const std::filesystem::path& url) {
    struct stat status {};
    return ::lstat(url.c_str(), &status) == 0;
}

}  // namespace tandrel::settingsfile
