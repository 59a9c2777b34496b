#include "TandrelApp/TemporaryArtifacts/UserTemporaryDirectory.hpp"

#include <unistd.h>

#include <cstdlib>

#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

std::filesystem::path UserTemporaryDirectory::url() {
    if (!AppPaths::testIsolationRootURL()) {
        const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
        if (runtimeDirectory != nullptr && runtimeDirectory[0] == '/') {
            try {
                if (OwnerOnlyFolder::isPrivate(runtimeDirectory, geteuid())) {
                    return std::filesystem::path(runtimeDirectory).lexically_normal();
                }
            } catch (const std::exception&) {
                // An unusable runtime folder falls back to the cache folder below.
            }
        }
    }
    return (AppPaths::modelCacheDirectoryURL() / "tmp").lexically_normal();
}

}  // namespace tandrel
