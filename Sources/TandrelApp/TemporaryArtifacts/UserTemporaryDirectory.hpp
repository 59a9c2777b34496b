#pragma once

#include <filesystem>

namespace tandrel {

// The per-user folder that takes the place of the platform's temporary directory for the
// recordings: $XDG_RUNTIME_DIR when it is an absolute path to a private folder of this user, else
// "tmp" in the cache folder (AppPaths::modelCacheDirectoryURL()). Under test isolation the
// environment is not consulted and the isolated cache folder is used. Computes only; callers
// create and check the folder (OwnerOnlyFolder) before they use it. Any thread.
class UserTemporaryDirectory {
public:
    static std::filesystem::path url();
};

}  // namespace tandrel
