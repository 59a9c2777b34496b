#include "TandrelApp/Transcription/PostProcessorOption.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"
#include "TandrelApp/ModelArtifacts/FixedModelArtifacts.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

namespace transcription_catalogues {
extern const std::string_view postProcessors;
}  // namespace transcription_catalogues

namespace {

namespace fs = std::filesystem;

// The pinned file of the option with this id.
const AuthenticatedModelArtifact& pinnedArtifact(const std::string& id)
{
    for (const auto* artifact : {&FixedModelArtifacts::postProcessorV3(), &FixedModelArtifacts::postProcessorV2(),
                                 &FixedModelArtifacts::qwen35PostProcessor()}) {
        if (artifact->id == id) {
            return *artifact;
        }
    }
    throw std::logic_error("post-processor catalogue: no pinned file for " + id);
}

// The embedded data is part of the build: a malformed catalogue stops the program at first use.
std::vector<PostProcessorOption> loadPostProcessorCatalogue()
{
    std::vector<PostProcessorOption> options;
    const auto json = nlohmann::json::parse(transcription_catalogues::postProcessors);
    for (const auto& item : json.at("options")) {
        const auto id = item.at("id").get<std::string>();
        options.push_back({id, item.at("label").get<std::string>(), item.at("sizeLabel").get<std::string>(),
                           item.at("description").get<std::string>(), pinnedArtifact(id)});
    }
    if (options.size() != 3) {
        throw std::logic_error("post-processor catalogue: expected three options");
    }
    return options;
}

fs::path standardModelCache() { return AppPaths::modelCacheDirectoryURL() / "models"; }

std::optional<fs::path> environmentPath(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return fs::path(value);
}

}  // namespace

const std::vector<PostProcessorOption>& PostProcessorOption::all()
{
    static const std::vector<PostProcessorOption> options = loadPostProcessorCatalogue();
    return options;
}

const PostProcessorOption& PostProcessorOption::finetunedV3() { return all()[0]; }
const PostProcessorOption& PostProcessorOption::finetunedV2() { return all()[1]; }
const PostProcessorOption& PostProcessorOption::qwen35_0_8b() { return all()[2]; }


fs::path PostProcessorOption::cacheDirectory() const { return cacheDirectory(standardModelCache()); }

fs::path PostProcessorOption::cacheDirectory(const fs::path& modelCache) const { return modelCache / ("postproc-" + id); }

std::vector<PostProcessorOption> PostProcessorOption::downloaded() { return downloaded(standardModelCache()); }

std::vector<PostProcessorOption> PostProcessorOption::downloaded(const fs::path& modelCache)
{
    std::vector<PostProcessorOption> result;
    for (const auto& option : all()) {
        if (AuthenticatedModelArtifactStore::isReady(option.artifact, option.cacheDirectory(modelCache), false)) {
            result.push_back(option);
        }
    }
    return result;
}

std::set<std::string> PostProcessorOption::downloadedIDs() { return downloadedIDs(standardModelCache()); }

std::set<std::string> PostProcessorOption::downloadedIDs(const fs::path& modelCache)
{
    std::set<std::string> ids;
    for (const auto& option : downloaded(modelCache)) {
        ids.insert(option.id);
    }
    return ids;
}

const PostProcessorOption& PostProcessorOption::resolve(const std::string& id)
{
    for (const auto& option : all()) {
        if (option.id == id) {
            return option;
        }
    }
    return defaultOption();
}

std::optional<PostProcessorOption> PostProcessorOption::runtimeOption(const std::string& id,
                                                                      const std::set<std::string>& downloadedIDs,
                                                                      bool hasDevOverride)
{
    const PostProcessorOption& configured = resolve(id);
    if (hasDevOverride || downloadedIDs.contains(configured.id)) {
        return configured;
    }
    for (const auto& option : all()) {
        if (downloadedIDs.contains(option.id)) {
            return option;
        }
    }
    return std::nullopt;
}

std::optional<PostProcessorOption> PostProcessorOption::runtimeOption(const std::string& id)
{
    return runtimeOption(id, downloadedIDs(), Qwen3PostProcessorConfig::devOverrideURL().has_value());
}

namespace {

bool hasGGUFExtension(const fs::path& path) { return asciiLowercased(path.extension().string()) == ".gguf"; }

// Depth first in name order, so that the same folder always gives the same file.
std::optional<fs::path> firstGGUFBelow(const fs::path& folder)
{
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->path().filename().string().starts_with('.')) {
            entries.push_back(*it);
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& entry : entries) {
        // Any entry so named is taken, a folder too (which then fails to open as a model).
        if (hasGGUFExtension(entry.path())) {
            return entry.path();
        }
        if (entry.is_directory(error)) {
            if (auto found = firstGGUFBelow(entry.path())) {
                return found;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> Qwen3PostProcessorConfig::devOverrideURL()
{
    for (const char* name : {"TANDREL_QWEN3_POSTPROC_GGUF", "TANDREL_QWEN3_POSTPROC_DIR"}) {
        const std::optional<fs::path> path = environmentPath(name);
        if (!path) {
            continue;
        }
        std::error_code error;
        if (!fs::exists(*path, error)) {
            continue;
        }
        if (fs::is_directory(*path, error)) {
            if (auto found = firstGGUFBelow(*path)) {
                return found;
            }
            continue;
        }
        if (hasGGUFExtension(*path)) {
            return path;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
