#pragma once

#include <filesystem>
#include <optional>

#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"

namespace tandrel {

// Pinned single-file models on disk in a form the program can trust before loading them: a
// download is installed only when its size and SHA-256 match, into the private ready folder
// C/.authenticated/<commit> beside its ready manifest, and is re-hashed before every load.
// Stateless apart from one process-wide lock; installs are serialised across processes by a
// lock file. Blocking; any thread.
class AuthenticatedModelArtifactStore {
public:
    AuthenticatedModelArtifactStore() = delete;

    // Cheap (no hashing): a ready copy matching the artifact by manifest and size. With
    // adoptLegacy, an unverified file left at C/<filename> by an older release is first verified
    // and adopted.
    static bool isReady(const AuthenticatedModelArtifact& artifact, const std::filesystem::path& cacheDirectory,
                        bool adoptLegacy = true);
    static std::optional<std::filesystem::path> readyModelURL(const AuthenticatedModelArtifact& artifact,
                                                              const std::filesystem::path& cacheDirectory,
                                                              bool adoptLegacy = true);
    // The ready copy after its size and SHA-256 were verified just now; the only file a runtime
    // may load.
    static std::filesystem::path authenticateForRuntime(const AuthenticatedModelArtifact& artifact,
                                                        const std::filesystem::path& cacheDirectory);
    // Verifies `downloadedFile` (which it consumes) and installs it as the ready copy; an intact
    // ready copy already there is kept and the download discarded.
    static std::filesystem::path installDownloadedFile(const std::filesystem::path& downloadedFile,
                                                       const AuthenticatedModelArtifact& artifact,
                                                       const std::filesystem::path& cacheDirectory,
                                                       const model_store::CancellationCheck& check = {});

    // Creates the cache directory (0700) and its private ready folder, durably.
    static void prepareDirectories(const std::filesystem::path& cacheDirectory);

    // Verifies a file outside the store (an override or a shipped copy) by size and SHA-256.
    static void authenticateFile(const std::filesystem::path& file, const AuthenticatedModelArtifact& artifact,
                                 bool requireOwnerOnly, const model_store::CancellationCheck& check = {});
    static bool validateManifestShape(const AuthenticatedModelArtifact& artifact);
};

}  // namespace tandrel
