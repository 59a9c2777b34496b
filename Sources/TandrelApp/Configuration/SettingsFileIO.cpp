#include "TandrelApp/Configuration/SettingsFileIO.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TandrelApp/Configuration/CocoaError.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel::settingsfile {

std::optional<std::string> readTrusted(const std::filesystem::path& url) {
    const platform::FileDescriptor file = platform::Files::openIfPresent(url, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!file.valid()) {
        return std::nullopt;
    }
    const struct stat before = platform::Files::status(file.get(), url);
    const bool trusted = S_ISREG(before.st_mode) && before.st_uid == ::geteuid() && (before.st_mode & 077) == 0 &&
                         static_cast<std::size_t>(before.st_size) <= maximumFileSize;
    if (!trusted) {
        throw CocoaError::fileReadCorruptFile();
    }
    const std::string bytes = platform::Files::readToEnd(file.get(), maximumFileSize, url);
    if (bytes.size() > maximumFileSize) {
        throw CocoaError::fileReadCorruptFile();
    }
    const struct stat after = platform::Files::status(file.get(), url);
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
    const platform::FileDescriptor file = platform::Files::open(url, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    platform::Files::writeEverything(file.get(), bytes, url);
    platform::Files::changeMode(file.get(), 0600, url);
    platform::Files::sync(file.get(), url);
}

void installFile(const std::filesystem::path& source, const std::filesystem::path& destination) {
    if (::rename(source.c_str(), destination.c_str()) != 0) {
        platform::SystemError::throwLast("Could not move the new settings into place at " + destination.string());
    }
}

void restrictToOwner(const std::filesystem::path& url) {
    const platform::FileDescriptor file = platform::Files::open(url, O_RDONLY | O_NOFOLLOW);
    platform::Files::changeMode(file.get(), 0600, url);
}

void syncFile(const std::filesystem::path& url) {
    const platform::FileDescriptor file = platform::Files::open(url, O_RDONLY | O_NOFOLLOW);
    platform::Files::sync(file.get(), url);
}

void syncDirectory(const std::filesystem::path& url) { platform::Files::syncFolder(url); }

void removeFile(const std::filesystem::path& url) {
    if (::unlink(url.c_str()) != 0 && errno != ENOENT) {
        platform::SystemError::throwLast("Could not remove " + url.string());
    }
}

bool fileExists(const std::filesystem::path& url) {
    struct stat status {};
    return ::lstat(url.c_str(), &status) == 0;
}

}  // namespace tandrel::settingsfile
