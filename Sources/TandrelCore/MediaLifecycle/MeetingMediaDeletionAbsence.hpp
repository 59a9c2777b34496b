#pragma once

#include <cstdint>
#include <string>

namespace tandrel {

// Absence evidence of a media path where no file existed. The parent's device and inode are both 0
// when the parent directory did not exist either.
struct MeetingMediaDeletionAbsence {
    std::string path;
    std::string parentPath;
    std::uint64_t parentDevice = 0;
    std::uint64_t parentInode = 0;
    std::string rootPath;
    std::uint64_t rootDevice = 0;
    std::uint64_t rootInode = 0;
    bool operator==(const MeetingMediaDeletionAbsence&) const = default;
};

}  // namespace tandrel
