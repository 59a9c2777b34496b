#include "TandrelApp/ModelArtifacts/AuthenticatedModelWork.hpp"

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelBundleStore.hpp"

namespace tandrel {

Task<std::filesystem::path> AuthenticatedModelArtifactWork::installDownloadedFile(std::filesystem::path downloadedFile,
                                                                                  AuthenticatedModelArtifact artifact,
                                                                                  std::filesystem::path cacheDirectory) {
    co_await BackgroundPool::shared().schedule();
    co_return AuthenticatedModelArtifactStore::installDownloadedFile(downloadedFile, artifact, cacheDirectory,
                                                                     [] { checkCancellation(); });
}

Task<std::filesystem::path> AuthenticatedModelBundleWork::installPreparedDirectory(
    std::filesystem::path prepared, AuthenticatedModelBundleArtifact artifact, std::filesystem::path cacheDirectory) {
    co_await BackgroundPool::shared().schedule();
    co_return AuthenticatedModelBundleStore::installPreparedDirectory(prepared, artifact, cacheDirectory,
                                                                      [] { checkCancellation(); });
}

}  // namespace tandrel
