#include "TandrelApp/TemporaryArtifacts/DirectoryListing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/SystemError.hpp"

namespace tandrel {

std::vector<std::string> directoryEntryNames(const std::filesystem::path& directory) {
    const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        throw platform::SystemError(errno, "Could not open the folder " + directory.string());
    }
    DIR* stream = fdopendir(descriptor);
    if (stream == nullptr) {
        const int error = errno;
        close(descriptor);
        throw platform::SystemError(error, "Could not list the folder " + directory.string());
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(stream);
        if (entry == nullptr) {
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    const int error = errno;
    closedir(stream);
    if (error != 0) {
        throw platform::SystemError(error, "Could not list the folder " + directory.string());
    }
    return names;
}

}  // namespace tandrel
