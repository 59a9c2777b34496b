#include "TandrelApp/LocalLLM/LocalLLMModelInstaller.hpp"

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "Platform/Files/Files.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"
#include "TandrelApp/ModelArtifacts/FixedModelArtifacts.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

void removeFileQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

bool isRegularFileOfSize(const fs::path& file, std::int64_t size) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (error || !fs::is_regular_file(status)) {
        return false;
    }
    const auto actual = fs::file_size(file, error);
    return !error && static_cast<std::int64_t>(actual) == size;
}

}  // namespace

void LocalLLMModelInstaller::installDownloadedFileNow(const fs::path& downloaded, const LocalLLMOption& option,
                                                      const model_store::CancellationCheck& check) {
    if (option.authenticatedArtifact) {
        try {
            AuthenticatedModelArtifactStore::installDownloadedFile(downloaded, *option.authenticatedArtifact,
                                                                   option.cacheDirectory(), check);
        } catch (...) {
            removeFileQuietly(downloaded);
            throw;
        }
        removeFileQuietly(downloaded);
        return;
    }
    // A leftover of an interrupted install is replaced; the model file is swapped in whole.
    const fs::path staging = option.cacheDirectory() / ("." + option.filename + ".download");
    removeFileQuietly(staging);
    try {
        platform::Files::moveReplacing(downloaded, staging);
        platform::Files::moveReplacing(staging, option.modelURL());
    } catch (...) {
        removeFileQuietly(staging);
        removeFileQuietly(downloaded);
        throw;
    }
    removeFileQuietly(staging);
    removeFileQuietly(downloaded);
}

Task<void> LocalLLMModelInstaller::installDownloadedFile(fs::path downloaded, LocalLLMOption option) {
    co_await BackgroundPool::shared().schedule();
    installDownloadedFileNow(downloaded, option, [] { checkCancellation(); });
}

std::vector<FixedModelLegacyMigration::Target> FixedModelLegacyMigration::pinnedTargets() {
    std::vector<Target> targets;
    for (const AuthenticatedModelArtifact* record : {&FixedModelArtifacts::postProcessorV3(), &FixedModelArtifacts::postProcessorV2(),
                                                      &FixedModelArtifacts::qwen35PostProcessor()}) {
        targets.emplace_back(*record, LocalLLMOption::modelsRoot() / ("postproc-" + record->id));
    }
    for (const LocalLLMOption& option : LocalLLMOption::all()) {
        if (option.authenticatedArtifact) {
            targets.emplace_back(*option.authenticatedArtifact, option.cacheDirectory());
        }
    }
    targets.emplace_back(FixedModelArtifacts::localVQE(),
                         AppPaths::defaultSupportDirectoryURL(AppPaths::appName) / "Models" / "localvqe");
    return targets;
}

void FixedModelLegacyMigration::adopt(const AuthenticatedModelArtifact& artifact, const fs::path& cacheDirectory) {
    try {
        if (!AuthenticatedModelArtifactStore::validateManifestShape(artifact)) {
            return;
        }
        const bool verified = AuthenticatedModelArtifactStore::readyModelURL(artifact, cacheDirectory, false).has_value();
        if (verified && !isRegularFileOfSize(cacheDirectory / artifact.filename, artifact.byteCount)) {
            return;
        }
        AuthenticatedModelArtifactStore::prepareDirectories(cacheDirectory);
        AuthenticatedModelArtifactStore::readyModelURL(artifact, cacheDirectory, true);
    } catch (...) {
        // The artifact stays as it was; it can be downloaded again.
    }
}

Task<void> FixedModelLegacyMigration::adoptAll() { co_await adoptAll(pinnedTargets()); }

Task<void> FixedModelLegacyMigration::adoptAll(std::vector<Target> targets) {
    co_await BackgroundPool::shared().schedule();
    for (const auto& [artifact, cacheDirectory] : targets) {
        adopt(artifact, cacheDirectory);
    }
}

}  // namespace tandrel
