#include "TandrelApp/TemporaryArtifacts/PrivateDirectory.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "Platform/SystemError.hpp"
#include "TandrelCore/Paths/OwnerOnlyDirectories.hpp"

namespace tandrel {

bool PrivateDirectory::isPrivate(const std::filesystem::path& directory, uid_t owner) {
    struct stat status {};
    if (lstat(directory.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        throw SystemError(errno, "Could not examine the folder " + directory.string());
    }
    return S_ISDIR(status.st_mode) && status.st_uid == owner && (status.st_mode & 0077) == 0;
}

bool PrivateDirectory::ensure(const std::filesystem::path& directory, uid_t owner) {
    struct stat status {};
    if (lstat(directory.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            throw SystemError(errno, "Could not examine the folder " + directory.string());
        }
        createOwnerOnlyDirectories(directory);
    }
    return isPrivate(directory, owner);
}

}  // namespace tandrel
