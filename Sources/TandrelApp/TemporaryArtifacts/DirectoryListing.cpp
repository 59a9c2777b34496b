#include "TandrelApp/TemporaryArtifacts/DirectoryListing.hpp"

#include <fcntl.h>

#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel {

std::vector<std::string> directoryEntryNames(const std::filesystem::path& directory) {
    platform::FileDescriptor folder;
    try {
        folder = platform::Files::open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    } catch (const platform::SystemError& error) {
        throw platform::SystemError(error.errorNumber(), "Could not open the folder " + directory.string());
    }
    return platform::Files::entryNamesAt(folder.get(), directory);
}

}  // namespace tandrel
