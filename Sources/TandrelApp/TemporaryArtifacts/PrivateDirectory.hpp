#pragma once

#include <sys/types.h>

#include <filesystem>

namespace tandrel {

// Folders that only their owner may enter. The shared temporary directory of a Linux machine is
// writable by every user, so a folder of ours found there (or anywhere else) is used only after
// `lstat` shows a real directory (not a symbolic link) of the expected user without group or
// other permission bits. Every function may be used from any thread.
class PrivateDirectory {
public:
    // Whether `directory` is such a folder; a missing entry is not. An `lstat` failure other than
    // ENOENT is a SystemError.
    static bool isPrivate(const std::filesystem::path& directory, uid_t owner);

    // Creates `directory` with every missing parent at mode 0700 (existing folders are not
    // changed), then answers `isPrivate`. A failing mkdir or lstat is a SystemError.
    static bool ensure(const std::filesystem::path& directory, uid_t owner);
};

}  // namespace tandrel
