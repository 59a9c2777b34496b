#include "TandrelApp/TemporaryArtifacts/UserTemporaryDirectory.hpp"

#include "Platform/XDG/XDGDirectories.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactIdentity.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

std::filesystem::path UserTemporaryDirectory::url() {
    if (const auto state = platform::xdgFolder(platform::XDGFolder::state)) {
        return (*state / TemporaryArtifactIdentity::application().supportDirectoryName).lexically_normal();
    }
    return (AppPaths::modelCacheDirectoryURL() / "tmp").lexically_normal();
}

}  // namespace tandrel
