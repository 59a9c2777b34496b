#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"

namespace tandrel {

// One selectable dictation post-processor: a small GGUF model with its display texts and its
// pinned file. The catalogue is fixed data (Catalogues/post-processors.json), built once on first
// use; values are immutable and may cross threads.
struct PostProcessorOption {
    std::string id;
    std::string label;
    std::string sizeLabel;
    std::string description;
    AuthenticatedModelArtifact artifact;

    bool operator==(const PostProcessorOption&) const = default;

    static const std::vector<PostProcessorOption>& all();
    static const PostProcessorOption& finetunedV3();
    static const PostProcessorOption& finetunedV2();
    static const PostProcessorOption& qwen35_0_8b();
    static const PostProcessorOption& defaultOption() { return finetunedV3(); }

    // <model cache>/postproc-<id>, below `modelCache` ($XDG_CACHE_HOME/tandrel/models by default).
    std::filesystem::path cacheDirectory() const;
    std::filesystem::path cacheDirectory(const std::filesystem::path& modelCache) const;

    // The installed options (ready in the authenticated store, never adopting an unverified
    // file), in catalogue order; checked afresh on every call.
    static std::vector<PostProcessorOption> downloaded();
    static std::vector<PostProcessorOption> downloaded(const std::filesystem::path& modelCache);
    static std::set<std::string> downloadedIDs();
    static std::set<std::string> downloadedIDs(const std::filesystem::path& modelCache);

    // The option with this id; the default option for any other id.
    static const PostProcessorOption& resolve(const std::string& id);
    // The option that actually runs: the configured one when installed or overridden, else the
    // first installed one, else none.
    static std::optional<PostProcessorOption> runtimeOption(const std::string& id, const std::set<std::string>& downloadedIDs,
                                                            bool hasDevOverride);
    // The same over what is on disk now and the process's development override.
    static std::optional<PostProcessorOption> runtimeOption(const std::string& id);
};

namespace Qwen3PostProcessorConfig {

// The development override of the post-processor model: the GGUF file named by
// TANDREL_QWEN3_POSTPROC_GGUF, else by TANDREL_QWEN3_POSTPROC_DIR: a ".gguf" file (any letter
// case), or the first one below a folder, walked in name order with hidden entries skipped. Read
// from the environment on every call.
std::optional<std::filesystem::path> devOverrideURL();

}  // namespace Qwen3PostProcessorConfig

}  // namespace tandrel
