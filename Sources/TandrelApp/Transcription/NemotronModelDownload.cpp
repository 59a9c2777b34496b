#include "TandrelApp/Transcription/NemotronModelDownload.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "Platform/Files/Files.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadError.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"
#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"
#include "TandrelApp/Transcription/AsrBackendSupport.hpp"
#include "TandrelApp/Transcription/NemotronModelStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

namespace fs = std::filesystem;
using Phase = ModelPreparationProgress::Phase;

const char* messageOf(NemotronModelStoreError::Case errorCase)
{
    switch (errorCase) {
    case NemotronModelStoreError::Case::emptyRemoteManifest:
        return "Nemotron model repository returned no files.";
    case NemotronModelStoreError::Case::incompleteFile:
        return "A Nemotron model file is incomplete.";
    case NemotronModelStoreError::Case::invalidRelativePath:
        break;
    }
    return "Nemotron model repository returned an invalid file path.";
}

// The body of a GET, held in an unnamed temporary file while it arrives.
std::string fetchListing(const std::string& url, std::stop_token stop, const DownloadEnvironment& environment)
{
    std::string pattern = (environment.temporaryDirectory / "tandrel-listing-XXXXXX").string();
    const int raw = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (raw < 0) {
        throw Error("NemotronModelDownload", 1, "Cannot create a temporary file for the Nemotron model listing.");
    }
    platform::FileDescriptor descriptor(raw);
    ::unlink(pattern.c_str());
    const auto response = platform::HttpClient::download(platform::HttpRequest(url), descriptor.get(), {}, stop);
    if (!response.isHTTP || response.statusCode < 200 || response.statusCode > 299) {
        throw DownloadError::httpError(response.isHTTP ? response.statusCode : -1, urlLastPathComponent(url));
    }
    platform::Files::rewind(descriptor.get());
    return platform::Files::readToEnd(descriptor.get());
}

}  // namespace

NemotronModelStoreError::NemotronModelStoreError(Case errorCase)
    : Error("NemotronModelStore", static_cast<std::int64_t>(errorCase), messageOf(errorCase))
{
}

std::string NemotronModelSource::listingURL(const std::string& path) const
{
    return ModelHostingService::baseAddress() + "/api/models/" + repository + "/tree/" + revision + "/" + path;
}

std::string NemotronModelSource::fileURL(const std::string& path) const
{
    return ModelHostingService::baseAddress() + "/" + repository + "/resolve/" + revision + "/" + path;
}

std::vector<ModelByteDownload> NemotronModelDownload::collectDownloadManifest(const std::string& apiURL,
                                                                              const fs::path& localDir,
                                                                              const std::string& remotePath,
                                                                              const NemotronModelSource& source,
                                                                              std::stop_token stop,
                                                                              const DownloadEnvironment& environment)
{
    const auto listing = nlohmann::json::parse(fetchListing(apiURL, stop, environment));
    std::vector<ModelByteDownload> downloads;
    if (!listing.is_array() ||
        !std::all_of(listing.begin(), listing.end(), [](const auto& entry) { return entry.is_object(); })) {
        return downloads;
    }
    const std::string prefix = remotePath + "/";
    for (const auto& entry : listing) {
        if (entry.empty() || !entry.contains("path") || !entry["path"].is_string() || !entry.contains("type") ||
            !entry["type"].is_string()) {
            continue;
        }
        const std::string path = entry["path"].get<std::string>();
        if (path.rfind(prefix, 0) != 0) {
            continue;
        }
        const std::string relative = path.substr(prefix.size());
        const std::string type = entry["type"].get<std::string>();
        if (type == "directory") {
            if (!NemotronModelStore::isSafeRelativePath(relative)) {
                throw NemotronModelStoreError(NemotronModelStoreError::Case::invalidRelativePath);
            }
            fs::create_directories(localDir / relative);
            for (auto& nested : collectDownloadManifest(source.listingURL(path), localDir, remotePath, source, stop,
                                                        environment)) {
                downloads.push_back(std::move(nested));
            }
        } else if (type == "file") {
            std::optional<std::int64_t> size;
            if (entry.contains("size") && entry["size"].is_number() && entry["size"].get<double>() >= 1) {
                size = entry["size"].get<std::int64_t>();
            }
            downloads.push_back({relative, source.fileURL(path), size});
        }
    }
    return downloads;
}

std::vector<ModelByteDownload> NemotronModelDownload::downloadsNeedingRepair(const std::vector<ModelByteDownload>& downloads,
                                                                             const fs::path& folder)
{
    std::vector<ModelByteDownload> repairs;
    for (const auto& download : downloads) {
        if (!NemotronModelStore::isSafeRelativePath(download.relativePath)) {
            continue;
        }
        const auto size = NemotronModelStore::fileSize(folder / download.relativePath);
        if (!size || (download.size && *download.size > 0 && *download.size != *size)) {
            repairs.push_back(download);
        }
    }
    return repairs;
}

void NemotronModelDownload::publishManifest(const std::vector<ModelByteDownload>& downloads, const fs::path& folder)
{
    if (downloads.empty()) {
        throw NemotronModelStoreError(NemotronModelStoreError::Case::emptyRemoteManifest);
    }
    ExactSizeModelCacheManifest manifest;
    std::set<std::string> seen;
    for (const auto& download : downloads) {
        if (!NemotronModelStore::isSafeRelativePath(download.relativePath) || !seen.insert(download.relativePath).second) {
            throw NemotronModelStoreError(NemotronModelStoreError::Case::invalidRelativePath);
        }
        const auto size = NemotronModelStore::fileSize(folder / download.relativePath);
        if (!size || *size < 1 || (download.size && *download.size > 0 && *download.size != *size)) {
            throw NemotronModelStoreError(NemotronModelStoreError::Case::incompleteFile);
        }
        manifest.files.push_back({download.relativePath, *size});
    }
    std::stable_sort(manifest.files.begin(), manifest.files.end(),
                     [](const auto& left, const auto& right) { return left.relativePath < right.relativePath; });
    fs::create_directories(folder);
    const fs::path target = folder / std::string(NemotronModelStore::manifestFileName);
    const fs::path staged = folder / (std::string(NemotronModelStore::manifestFileName) + ".partial");
    {
        auto descriptor = platform::Files::open(staged, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        platform::Files::writeEverything(descriptor.get(), manifest.encoded(), staged);
        platform::Files::sync(descriptor.get(), staged);
    }
    fs::rename(staged, target);
}

fs::path NemotronModelDownload::ensureModelsDownloaded(const fs::path& folder, const NemotronModelSource& source,
                                                       const ModelPreparationProgressHandler& progress,
                                                       std::stop_token stop, const DownloadEnvironment& environment)
{
    if (NemotronModelStore::isComplete(folder)) {
        Log::nemotron().publicNotice("models_already_cached");
        return folder;
    }
    if (!isHexDigits(source.revision, 40)) {
        throw Error("NemotronModelDownload", 2,
                    "Nemotron Streaming can't be downloaded: this build pins no revision of its model repository, "
                    "and files from a moving branch are never installed.");
    }
    Log::nemotron().publicNotice("downloading_560ms_variant_from_huggingface");
    reportPreparationStep(progress, Phase::checking, "Checking Nemotron model files...");
    const auto downloads =
        collectDownloadManifest(source.listingURL(source.folder), folder, source.folder, source, stop, environment);
    if (downloads.empty()) {
        throw NemotronModelStoreError(NemotronModelStoreError::Case::emptyRemoteManifest);
    }
    downloadModelByteFiles(downloadsNeedingRepair(downloads, folder), folder, "Downloading Nemotron model...", progress,
                           [] { Log::nemotron().publicNotice("downloading"); }, stop, environment);
    reportPreparationStep(progress, Phase::verifying, "Verifying Nemotron model...");
    publishManifest(downloads, folder);
    if (!NemotronModelStore::isComplete(folder)) {
        throw NemotronModelStoreError(NemotronModelStoreError::Case::incompleteFile);
    }
    Log::nemotron().publicNotice("download_complete");
    return folder;
}

}  // namespace tandrel
