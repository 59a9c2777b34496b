#include "TandrelApp/LocalSpeechEngines/EngineModelStore.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <set>

#include "Concurrency/CancellationError.hpp"
#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "Platform/XDG/XDGDirectories.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelBundleStore.hpp"
#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"

namespace tandrel {

namespace engine_catalogues {
extern const std::string_view canaryQwen;
extern const std::string_view cohereTranscribe;
}  // namespace engine_catalogues

namespace {

namespace fs = std::filesystem;
using Phase = ModelPreparationProgress::Phase;

// Downloaded files wait here until the bundle store has verified and copied them.
constexpr const char* preparedFolderName = ".partial-download";

fs::path modelsRootOfThisUser() {
    const auto cache = platform::xdgFolder(platform::XDGFolder::cache);
    return cache ? *cache / "tandrel" / "models" : fs::path();
}

}  // namespace

EngineModelNotPinnedError::EngineModelNotPinnedError(const std::string& displayName, const std::string& overrideVariable)
    : Error("EngineModelStore", 1,
            displayName + " can't be downloaded: this build has no pinned revision and SHA-256 checksums for its "
                          "model files, and unverified files are never installed. Set " +
                overrideVariable + " to a complete local model folder, or use a build whose engine catalogue lists them.") {}

EngineModelStore::EngineModelStore(EngineModelStoreDescription description, fs::path modelsRoot)
    : description_(std::move(description)), modelsRoot_(std::move(modelsRoot)) {
    for (const auto& package : description_.packages) {
        for (auto& file : modelPackageFiles(package)) {
            required_.push_back(std::move(file));
        }
    }
    required_.insert(required_.end(), description_.looseFiles.begin(), description_.looseFiles.end());
}

const EngineModelStore& EngineModelStore::canaryQwen() {
    static const EngineModelStore store(
        {"canary-qwen-2.5b-coreml-int8", "TANDREL_CANARY_MODEL_DIR", "Canary Qwen",
         {"encoder_int8.mlpackage", "projection.mlpackage", "canary_prefill_static.mlpackage",
          "canary_decode_static.mlpackage", "canary_lm_head_int8.mlpackage"},
         {"canary_embeddings.bin", "vocab.json", "canary_mel_filter_bank.bin", "canary_mel_window.bin"},
         "Checking Canary Qwen download size...", "Downloading Canary Qwen...", "Verifying Canary Qwen...",
         "Loading Canary Qwen...", "Loading local Canary model...", engine_catalogues::canaryQwen},
        modelsRootOfThisUser());
    return store;
}

const EngineModelStore& EngineModelStore::cohereTranscribe() {
    static const EngineModelStore store(
        {"cohere-transcribe-coreml-mixed-precision", "TANDREL_COHERE_MODEL_DIR", "Cohere Transcribe",
         {"cohere_encoder_dynamic.mlpackage", "cohere_decoder_prefill_int8.mlpackage",
          "cohere_decoder_decode_int8.mlpackage"},
         {"tokenizer.model", "cohere_mel_filterbank.bin", "cohere_mel_window.bin"},
         "Checking Cohere Transcribe download size...", "Downloading Cohere Transcribe...",
         "Verifying Cohere Transcribe...", "Loading Cohere Transcribe...", "Loading local Cohere model...",
         engine_catalogues::cohereTranscribe},
        modelsRootOfThisUser());
    return store;
}

std::vector<std::string> EngineModelStore::modelPackageFiles(const std::string& package) {
    return {package + "/Manifest.json", package + "/Data/com.apple.CoreML/model.mlmodel",
            package + "/Data/com.apple.CoreML/weights/weight.bin"};
}

bool EngineModelStore::nonEmptyFileExists(const fs::path& file) {
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

std::optional<fs::path> EngineModelStore::localOverrideDirectory() const {
    const char* value = std::getenv(description_.overrideVariable.c_str());
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return fs::path(value);
}

bool EngineModelStore::overrideIsComplete(const fs::path& folder) const {
    for (const auto& package : description_.packages) {
        const std::string compiled = package.substr(0, package.size() - std::string(".mlpackage").size()) + ".mlmodelc";
        if (nonEmptyFileExists(folder / compiled / "coremldata.bin")) {
            continue;
        }
        for (const auto& file : modelPackageFiles(package)) {
            if (!nonEmptyFileExists(folder / file)) {
                return false;
            }
        }
    }
    for (const auto& file : description_.looseFiles) {
        if (!nonEmptyFileExists(folder / file)) {
            return false;
        }
    }
    return true;
}

fs::path EngineModelStore::defaultCacheDirectory() const {
    if (modelsRoot_.empty()) {
        throw Error("EngineModelStore", 2,
                    "The model cache folder is unknown: set " +
                        std::string(platform::xdgFolderVariables(platform::XDGFolder::cache)) + ".");
    }
    return modelsRoot_ / description_.modelDirectoryName;
}

std::optional<AuthenticatedModelBundleArtifact> EngineModelStore::pinnedBundle() const {
    const auto json = nlohmann::json::parse(description_.catalogue, nullptr, false);
    if (!json.is_object() || !json.contains("repository") || !json["repository"].is_string() ||
        !json.contains("commit") || !json["commit"].is_string() || !json.contains("files") ||
        !json["files"].is_array()) {
        return std::nullopt;
    }
    std::vector<AuthenticatedModelBundleFile> files;
    for (const auto& entry : json["files"]) {
        if (!entry.is_object() || !entry.contains("relativePath") || !entry["relativePath"].is_string() ||
            !entry.contains("byteCount") || !entry["byteCount"].is_number_integer() || !entry.contains("sha256") ||
            !entry["sha256"].is_string()) {
            return std::nullopt;
        }
        files.push_back({entry["relativePath"].get<std::string>(), entry["byteCount"].get<std::int64_t>(),
                         entry["sha256"].get<std::string>()});
    }
    auto bundle = AuthenticatedModelBundleArtifact::make(description_.modelDirectoryName,
                                                         json["repository"].get<std::string>(),
                                                         json["commit"].get<std::string>(), std::move(files));
    std::set<std::string> listed;
    for (const auto& file : bundle.files) {
        listed.insert(file.relativePath);
    }
    if (listed != std::set<std::string>(required_.begin(), required_.end()) ||
        !AuthenticatedModelBundleStore::validateManifestShape(bundle)) {
        return std::nullopt;
    }
    return bundle;
}

std::string EngineModelStore::remoteURL(const std::string& relativePath) const {
    const auto bundle = pinnedBundle();
    if (!bundle) {
        throw EngineModelNotPinnedError(description_.displayName, description_.overrideVariable);
    }
    std::string url = ModelHostingService::baseAddress() + "/" + bundle->repository + "/resolve/" + bundle->commit;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        const auto slash = relativePath.find('/', start);
        const std::string piece = relativePath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty()) {
            url += "/" + piece;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return url + "?download=1";
}

bool EngineModelStore::isAvailableLocally() const {
    if (const auto folder = localOverrideDirectory(); folder && overrideIsComplete(*folder)) {
        return true;
    }
    const auto bundle = pinnedBundle();
    return bundle && !modelsRoot_.empty() && AuthenticatedModelBundleStore::isReady(*bundle, defaultCacheDirectory());
}

fs::path EngineModelStore::resolvedDirectory(const ModelPreparationProgressHandler& progress, std::stop_token stop,
                                             const DownloadEnvironment& environment) const {
    if (const auto folder = localOverrideDirectory(); folder && overrideIsComplete(*folder)) {
        reportPreparationStep(progress, Phase::loading, description_.overrideStatus);
        return *folder;
    }
    const auto bundle = pinnedBundle();
    if (!bundle) {
        throw EngineModelNotPinnedError(description_.displayName, description_.overrideVariable);
    }
    const fs::path cache = defaultCacheDirectory();
    // Model caches are private to the user: created, or tightened, to 0700.
    platform::OwnerOnlyFolder::ensure(cache);
    const auto cancellationCheck = [stop] {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
    };
    if (AuthenticatedModelBundleStore::isReady(*bundle, cache)) {
        reportPreparationStep(progress, Phase::loading, description_.completeStatus);
        return AuthenticatedModelBundleStore::authenticateForRuntime(*bundle, cache, cancellationCheck);
    }
    reportPreparationStep(progress, Phase::checking, description_.sizingStatus);
    const fs::path prepared = cache / preparedFolderName;
    std::vector<ModelByteDownload> downloads;
    for (const auto& file : bundle->files) {
        downloads.push_back({file.relativePath, remoteURL(file.relativePath), file.byteCount});
    }
    // Files already downloaded at their pinned size are not fetched again; their digests are
    // checked by the install below like every other file's.
    const auto missing = ExactSizeModelCache::downloadsNeedingRepair(downloads, prepared, required_);
    downloadModelByteFiles(missing, prepared, description_.downloadingStatus, progress, {}, stop, environment);
    reportPreparationStep(progress, Phase::verifying, description_.verifyingStatus);
    try {
        const fs::path ready =
            AuthenticatedModelBundleStore::installPreparedDirectory(prepared, *bundle, cache, cancellationCheck);
        model_store::removeQuietly(prepared);
        return ready;
    } catch (const AuthenticatedModelBundleError& error) {
        // A file of the right size with the wrong contents would otherwise be kept and fail
        // again on every attempt.
        if (error.errorCase() == AuthenticatedModelBundleError::Case::wrongHash) {
            model_store::removeQuietly(prepared);
        }
        throw;
    }
}

}  // namespace tandrel
