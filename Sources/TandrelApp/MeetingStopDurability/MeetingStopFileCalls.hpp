#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityError.hpp"

namespace tandrel::stopfiles {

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

inline platform::FileDescriptor openForReading(const std::filesystem::path& file) {
    return systemCall([&] { return platform::Files::open(file, O_RDONLY | O_NOFOLLOW); });
}

}  // namespace tandrel::stopfiles
