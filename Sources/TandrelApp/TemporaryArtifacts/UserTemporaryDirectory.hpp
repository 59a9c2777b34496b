#pragma once

#include <filesystem>

namespace tandrel {

// The per-user folder that takes the place of the platform's temporary directory for the
// recordings: the channel's folder in the state folder ($XDG_STATE_HOME/<support-directory name>,
// ~/.local/state/Velloro), else "tmp" in the cache folder (AppPaths::modelCacheDirectoryURL())
// when no home is known. A recording under way is the user's data: it must outlive a crash and a
// logout so that the next start can recover it, which rules out the runtime tmpfs. Under test
// isolation the isolated home is used. Computes only; callers create and check the folder
// (OwnerOnlyFolder) before they use it. Any thread.
class UserTemporaryDirectory {
public:
    static std::filesystem::path url();
};

}  // namespace tandrel
