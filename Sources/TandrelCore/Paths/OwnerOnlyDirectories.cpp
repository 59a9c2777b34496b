#include "TandrelCore/Paths/OwnerOnlyDirectories.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "Platform/SystemError.hpp"

namespace tandrel {

void createOwnerOnlyDirectories(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    for (const auto& component : directory.lexically_normal()) {
        partial /= component;
        if (component.empty() || component == partial.root_path()) {
            continue;
        }
        if (mkdir(partial.c_str(), 0700) == 0) {
            continue;
        }
        const int error = errno;
        struct stat status {};
        if (error == EEXIST && stat(partial.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            continue;
        }
        throw SystemError(error == EEXIST ? ENOTDIR : error, "Could not create the folder " + partial.string());
    }
}

}  // namespace tandrel
