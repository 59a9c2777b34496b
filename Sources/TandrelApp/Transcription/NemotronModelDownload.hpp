#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "Concurrency/Error.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadUtils.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelByteDownload.hpp"

namespace tandrel {

// Why the streaming engine's model folder cannot be made complete.
class NemotronModelStoreError : public Error {
public:
    enum class Case { emptyRemoteManifest = 1, incompleteFile = 2, invalidRelativePath = 3 };
    explicit NemotronModelStoreError(Case errorCase);
    Case errorCase() const noexcept { return static_cast<Case>(code()); }
};

// Where the streaming engine's files are published: the repository and folder on the model host,
// at one pinned revision (never a moving branch).
struct NemotronModelSource {
    std::string repository = "FluidInference/nemotron-speech-streaming-en-0.6b-coreml";
    std::string revision;
    std::string folder = "nemotron_coreml_560ms";

    // base + "/api/models/<repository>/tree/<revision>/<path>"
    std::string listingURL(const std::string& path) const;
    // base + "/<repository>/resolve/<revision>/<path>"
    std::string fileURL(const std::string& path) const;
};

// Fills the streaming engine's model folder from the model host: lists the repository folder
// recursively, downloads what is missing or of the wrong size, and publishes the manifest that
// marks the folder complete. Blocking; any thread; callers serialise work on one folder.
struct NemotronModelDownload {
    NemotronModelDownload() = delete;

    // The files below `remotePath` in depth-first listing order, paths relative to it; the folders
    // are created below `localDir`.
    static std::vector<ModelByteDownload> collectDownloadManifest(const std::string& apiURL,
                                                                  const std::filesystem::path& localDir,
                                                                  const std::string& remotePath,
                                                                  const NemotronModelSource& source,
                                                                  std::stop_token stop = {},
                                                                  const DownloadEnvironment& environment =
                                                                      DownloadEnvironment::standard());
    // Safe downloads whose file is absent or differs from a positive expected size.
    static std::vector<ModelByteDownload> downloadsNeedingRepair(const std::vector<ModelByteDownload>& downloads,
                                                                 const std::filesystem::path& folder);
    // Records every download's size on disk, sorted by path, atomically; nothing on a failure.
    static void publishManifest(const std::vector<ModelByteDownload>& downloads, const std::filesystem::path& folder);
    // The folder once complete; without a pinned revision it fails saying so and asks nothing.
    static std::filesystem::path ensureModelsDownloaded(const std::filesystem::path& folder,
                                                        const NemotronModelSource& source,
                                                        const ModelPreparationProgressHandler& progress,
                                                        std::stop_token stop = {},
                                                        const DownloadEnvironment& environment =
                                                            DownloadEnvironment::standard());
};

}  // namespace tandrel
