#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Concurrency/Error.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelByteDownload.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelBundleArtifact.hpp"

namespace tandrel {

// What sets one engine's store apart from the other's.
struct EngineModelStoreDescription {
    std::string modelDirectoryName;
    std::string overrideVariable;
    std::string displayName;
    std::vector<std::string> packages;
    std::vector<std::string> looseFiles;
    std::string sizingStatus;
    std::string downloadingStatus;
    std::string verifyingStatus;
    std::string completeStatus;
    std::string overrideStatus;
    // The pinned revision and per-file sizes and digests (Catalogues/<model directory>.json).
    std::string_view catalogue;
};

// The engine's files are not pinned yet: no revision or no digest in its catalogue.
class EngineModelNotPinnedError : public Error {
public:
    EngineModelNotPinnedError(const std::string& displayName, const std::string& overrideVariable);
};

// Where one speech engine's model folder is and how to fill it. A complete developer override
// folder wins; otherwise the default cache holds the engine's files as an authenticated bundle,
// downloaded at the catalogue's pinned revision and installed only when every size and SHA-256
// matches. Stateless; any thread; blocking.
class EngineModelStore {
public:
    EngineModelStore(EngineModelStoreDescription description, std::filesystem::path modelsRoot);

    // The two engines, their caches under $XDG_CACHE_HOME/tandrel/models.
    static const EngineModelStore& canaryQwen();
    static const EngineModelStore& cohereTranscribe();

    // Never creates anything or touches the network; never hashes.
    bool isAvailableLocally() const;
    // The folder the engine loads from, downloading and installing first when needed; files of
    // the default cache are re-hashed before they are handed out.
    std::filesystem::path resolvedDirectory(const ModelPreparationProgressHandler& progress = {},
                                            std::stop_token stop = {},
                                            const DownloadEnvironment& environment = DownloadEnvironment::standard()) const;
    std::optional<std::filesystem::path> localOverrideDirectory() const;
    std::filesystem::path defaultCacheDirectory() const;
    // base/<repository>/resolve/<pinned commit>/<path>?download=1
    std::string remoteURL(const std::string& relativePath) const;
    // The catalogue as a pinned bundle; absent while any revision or digest is missing.
    std::optional<AuthenticatedModelBundleArtifact> pinnedBundle() const;
    const std::vector<std::string>& requiredSourceRelativePaths() const { return required_; }
    const EngineModelStoreDescription& description() const { return description_; }

    static std::vector<std::string> modelPackageFiles(const std::string& package);
    static bool nonEmptyFileExists(const std::filesystem::path& file);

private:
    bool overrideIsComplete(const std::filesystem::path& folder) const;

    EngineModelStoreDescription description_;
    std::filesystem::path modelsRoot_;
    std::vector<std::string> required_;
};

}  // namespace tandrel
