#pragma once

#include <filesystem>
#include <utility>
#include <vector>

#include "Concurrency/Task.hpp"
#include "TandrelApp/LocalLLM/LocalLLMCatalog.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"

namespace tandrel {

// Puts a finished download of a local model where the catalogue looks for it: a pinned model
// through the verified store (installed only when its size and SHA-256 match), a browser model
// by a move into its folder, replacing an earlier copy. The downloaded file is gone afterwards,
// whatever the outcome. Writes no sidecar and tells no one.
struct LocalLLMModelInstaller {
    LocalLLMModelInstaller() = delete;

    // On the background pool; cancelling the caller stops a verification at its next check.
    static Task<void> installDownloadedFile(std::filesystem::path downloaded, LocalLLMOption option);
    // The same, blocking, for callers already off the main thread; `check` throws to stop.
    static void installDownloadedFileNow(const std::filesystem::path& downloaded, const LocalLLMOption& option,
                                         const model_store::CancellationCheck& check = {});
};

// Brings model files that earlier versions left unverified directly in a model folder into the
// verified store, when they match their pinned record. Reports and throws nothing: a file that
// does not match stays where it is and its model counts as not downloaded.
struct FixedModelLegacyMigration {
    FixedModelLegacyMigration() = delete;

    using Target = std::pair<AuthenticatedModelArtifact, std::filesystem::path>;
    // The post-processor models, the built-in local models, the echo-canceller model, with the
    // cache directory of each.
    static std::vector<Target> pinnedTargets();

    // Every pinned target, on the background pool.
    static Task<void> adoptAll();
    static Task<void> adoptAll(std::vector<Target> targets);
    // One record: adopts the legacy file when there is no verified copy, or when one of the
    // pinned size lies beside a verified copy. Blocking.
    static void adopt(const AuthenticatedModelArtifact& artifact, const std::filesystem::path& cacheDirectory);
};

}  // namespace tandrel
