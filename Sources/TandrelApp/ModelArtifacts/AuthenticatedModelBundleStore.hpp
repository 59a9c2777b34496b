#pragma once

#include <filesystem>

#include "TandrelApp/ModelArtifacts/AuthenticatedModelBundleArtifact.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"

namespace tandrel {

// Multi-file models installed only as exactly their allowlist: every file copied into a private
// staging folder while it is hashed, the staged tree checked against the allowlist, the ready
// manifest written and the folder renamed into place as C/.authenticated/<commit>. Anything but
// plain files and folders is refused. One process-wide lock, one lock file across processes.
// Blocking; any thread.
class AuthenticatedModelBundleStore {
public:
    AuthenticatedModelBundleStore() = delete;

    // The tree and manifest match; never hashes, takes no lock.
    static bool isReady(const AuthenticatedModelBundleArtifact& artifact, const std::filesystem::path& cacheDirectory);
    // The ready folder after every file was re-hashed just now.
    static std::filesystem::path authenticateForRuntime(const AuthenticatedModelBundleArtifact& artifact,
                                                        const std::filesystem::path& cacheDirectory,
                                                        const model_store::CancellationCheck& check = {});
    // Installs the files of `prepared` (only read; removing it is the caller's business).
    static std::filesystem::path installPreparedDirectory(const std::filesystem::path& prepared,
                                                          const AuthenticatedModelBundleArtifact& artifact,
                                                          const std::filesystem::path& cacheDirectory,
                                                          const model_store::CancellationCheck& check = {});

    static bool validateManifestShape(const AuthenticatedModelBundleArtifact& artifact);
};

}  // namespace tandrel
