#pragma once

#include <filesystem>

#include "Concurrency/Task.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelBundleArtifact.hpp"

namespace tandrel {

// The blocking installs of the two stores, run on the background pool so that no caller's
// executor waits on hashing. Cancelling the task (or the task awaiting it) ends the install at
// its next cancellation check with CancellationError; the staging folder is removed.
struct AuthenticatedModelArtifactWork {
    AuthenticatedModelArtifactWork() = delete;
    static Task<std::filesystem::path> installDownloadedFile(std::filesystem::path downloadedFile,
                                                             AuthenticatedModelArtifact artifact,
                                                             std::filesystem::path cacheDirectory);
};

struct AuthenticatedModelBundleWork {
    AuthenticatedModelBundleWork() = delete;
    static Task<std::filesystem::path> installPreparedDirectory(std::filesystem::path prepared,
                                                                AuthenticatedModelBundleArtifact artifact,
                                                                std::filesystem::path cacheDirectory);
};

}  // namespace tandrel
