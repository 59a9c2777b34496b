#include "TandrelApp/TemporaryArtifacts/UserTemporaryDirectory.hpp"

#include <unistd.h>

#include "Platform/XDG/XDGDirectories.hpp"
#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

std::filesystem::path UserTemporaryDirectory::url() {
    if (const auto runtimeDirectory = platform::xdgFolder(platform::XDGFolder::runtime)) {
        try {
            if (platform::OwnerOnlyFolder::isPrivate(*runtimeDirectory, geteuid())) {
                return runtimeDirectory->lexically_normal();
            }
        } catch (const std::exception&) {
            // An unusable runtime folder falls back to the cache folder below.
        }
    }
    return (AppPaths::modelCacheDirectoryURL() / "tmp").lexically_normal();
}

}  // namespace tandrel
