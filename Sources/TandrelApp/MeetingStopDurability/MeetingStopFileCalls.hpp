#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityError.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"

namespace tandrel::stopfiles {

// Throws `failure` when a rule of a manifest or of the files on disk does not hold.
inline void require(bool rule,
                    const MeetingStopMediaDurabilityError& failure = MeetingStopMediaDurabilityError::invalidManifest()) {
    if (!rule) {
        throw failure;
    }
}

// Runs one platform file step; its system failure becomes systemCall(errno).
template <typename Call>
decltype(auto) systemCall(Call&& call) {
    try {
        return std::forward<Call>(call)();
    } catch (const platform::SystemError& error) {
        throw MeetingStopMediaDurabilityError::systemCall(error.errorNumber());
    }
}

inline bool isOwned(const struct stat& found, mode_t type, mode_t forbidden) {
    return (found.st_mode & S_IFMT) == type && found.st_uid == ::geteuid() && (found.st_mode & forbidden) == 0;
}

inline bool isOwnedRegularFile(const struct stat& found) { return isOwned(found, S_IFREG, 0077); }

inline bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// lstat of the path; a missing entry and a failing call both answer nothing.
inline std::optional<struct stat> linkStatusOrNothing(const std::filesystem::path& path) {
    try {
        return platform::Files::linkStatus(path);
    } catch (const platform::SystemError&) {
        return std::nullopt;
    }
}

// fstat of the descriptor; a failing call answers nothing.
inline std::optional<struct stat> statusOrNothing(int descriptor) {
    try {
        return platform::Files::status(descriptor);
    } catch (const platform::SystemError&) {
        return std::nullopt;
    }
}

// SHA-256 (lower-case hex) of the bytes from the descriptor's offset to its end, read through one
// zero-filled 256 KiB buffer; a failed read is a platform::SystemError.
inline std::string sha256OfRemainingBytes(int descriptor) {
    SHA256Digest digest;
    std::vector<char> buffer(262'144, 0);
    for (;;) {
        const std::size_t count = platform::Files::readSome(descriptor, buffer.data(), buffer.size());
        if (count == 0) {
            return digest.finishHex();
        }
        digest.update(buffer.data(), count);
    }
}

inline platform::FileDescriptor openForReading(const std::filesystem::path& file) {
    return systemCall([&] { return platform::Files::open(file, O_RDONLY | O_NOFOLLOW); });
}

}  // namespace tandrel::stopfiles
