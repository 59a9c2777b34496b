#pragma once

#include <cstdint>
#include <string>

namespace tandrel {

// Identity evidence of an existing media file: the file, its parent directory and the managed root
// below which it lies, each with its device and inode, and the file's size and SHA-256.
struct MeetingMediaDeletionIdentity {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t byteCount = 0;
    std::string sha256;
    std::string parentPath;
    std::uint64_t parentDevice = 0;
    std::uint64_t parentInode = 0;
    std::string rootPath;
    std::uint64_t rootDevice = 0;
    std::uint64_t rootInode = 0;
    bool operator==(const MeetingMediaDeletionIdentity&) const = default;
};

}  // namespace tandrel
