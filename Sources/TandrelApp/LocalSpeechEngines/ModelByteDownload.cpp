#include "TandrelApp/LocalSpeechEngines/ModelByteDownload.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "Concurrency/CancellationError.hpp"
#include "Platform/Http/HttpClient.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using CacheError = ExactSizeModelCache::CacheError;

std::optional<std::set<std::string>> validatedRequiredPaths(const std::vector<std::string>& paths) {
    std::set<std::string> set;
    for (const auto& path : paths) {
        if (!ExactSizeModelCache::isSafeRelativePath(path) || !set.insert(path).second) {
            return std::nullopt;
        }
    }
    if (set.empty()) {
        return std::nullopt;
    }
    return set;
}

// One progress line for a list: bytes of the files before the current one plus the current
// file's bytes so far, against the total when it is known.
struct ProgressSink {
    ModelPreparationProgressHandler handler;
    std::optional<std::int64_t> totalBytes;
    std::string status;

    void report(std::int64_t completedBeforeCurrentFile, std::int64_t currentFileBytesWritten) const {
        if (!handler) {
            return;
        }
        ModelPreparationProgress value;
        value.phase = ModelPreparationProgress::Phase::downloading;
        value.status = status;
        if (totalBytes && *totalBytes >= 1) {
            std::int64_t done = completedBeforeCurrentFile;
            if (currentFileBytesWritten > 0 &&
                __builtin_add_overflow(completedBeforeCurrentFile, currentFileBytesWritten, &done)) {
                done = *totalBytes;
            }
            done = std::clamp<std::int64_t>(done, 0, *totalBytes);
            value.fraction = static_cast<double>(done) / static_cast<double>(*totalBytes);
            value.completedBytes = done;
            value.totalBytes = totalBytes;
        }
        handler(value);
    }
};

}  // namespace

std::optional<std::int64_t> remoteModelContentLength(const std::string& url, std::stop_token stop) {
    platform::HttpRequest request(url);
    request.timeout = std::chrono::seconds(30);
    try {
        const platform::HttpResponse response = platform::HttpClient::head(request, stop);
        if (!response.isHTTP || response.statusCode < 200 || response.statusCode > 299 || !response.contentLength ||
            *response.contentLength < 1) {
            return std::nullopt;
        }
        return response.contentLength;
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        return std::nullopt;
    }
}

std::optional<std::int64_t> aggregateModelDownloadBytes(const std::vector<std::optional<std::int64_t>>& sizes) {
    if (sizes.empty()) {
        return std::nullopt;
    }
    std::int64_t total = 0;
    for (const auto& size : sizes) {
        if (!size || *size < 1 || __builtin_add_overflow(total, *size, &total)) {
            return std::nullopt;
        }
    }
    return total;
}

void downloadModelByteFiles(const std::vector<ModelByteDownload>& downloads, const fs::path& directory,
                            const std::string& status, const ModelPreparationProgressHandler& progress,
                            const std::function<void()>& onWillDownload, std::stop_token stop,
                            const DownloadEnvironment& environment) {
    std::vector<std::optional<std::int64_t>> sizes;
    for (const auto& download : downloads) {
        sizes.push_back(download.size);
    }
    const ProgressSink sink{progress, aggregateModelDownloadBytes(sizes), status};
    if (downloads.empty()) {
        return;
    }
    sink.report(0, 0);
    std::int64_t completed = 0;
    for (const auto& download : downloads) {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        const fs::path destination = directory / download.relativePath;
        fs::create_directories(destination.parent_path());
        if (onWillDownload) {
            onWillDownload();
        }
        DownloadByteProgressCallbacks callbacks;
        callbacks.onProgress = [&sink, completed](std::int64_t written, std::int64_t) { sink.report(completed, written); };
        if (progress) {
            callbacks.onRetry = [&progress] {
                ModelPreparationProgress retrying;
                retrying.phase = ModelPreparationProgress::Phase::checking;
                retrying.status = "Retrying model download...";
                progress(retrying);
            };
        }
        downloadWithRetry(download.sourceURL, destination, download.size, 3, callbacks, stop, environment);
        if (download.size && sink.totalBytes) {
            completed += *download.size;
            sink.report(completed, 0);
        }
    }
}

std::string ExactSizeModelCacheManifest::encoded() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& file : files) {
        list.push_back({{"relativePath", file.relativePath}, {"size", file.size}});
    }
    return nlohmann::json{{"schemaVersion", schemaVersion}, {"files", list}}.dump();
}

std::optional<ExactSizeModelCacheManifest> ExactSizeModelCacheManifest::decode(const std::string& text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("schemaVersion") || !json["schemaVersion"].is_number_integer() ||
        !json.contains("files") || !json["files"].is_array()) {
        return std::nullopt;
    }
    ExactSizeModelCacheManifest manifest;
    manifest.schemaVersion = json["schemaVersion"].get<std::int64_t>();
    for (const auto& entry : json["files"]) {
        if (!entry.is_object() || !entry.contains("relativePath") || !entry["relativePath"].is_string() ||
            !entry.contains("size") || !entry["size"].is_number_integer()) {
            return std::nullopt;
        }
        manifest.files.push_back({entry["relativePath"].get<std::string>(), entry["size"].get<std::int64_t>()});
    }
    return manifest;
}

ExactSizeModelCache::CacheError::CacheError(Case errorCase)
    : Error("ExactSizeModelCache.CacheError", static_cast<std::int64_t>(errorCase),
            errorCase == Case::incompleteFile          ? "A model file is incomplete."
            : errorCase == Case::invalidRemoteManifest ? "The model repository returned an invalid file manifest."
            : errorCase == Case::invalidRequiredFiles  ? "The model cache has an invalid required-file allowlist."
                                                       : "The model repository did not provide an exact file size."),
      case_(errorCase) {}

bool ExactSizeModelCache::isSafeRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        const std::string piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (piece.empty() || piece == "." || piece == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

std::optional<std::int64_t> ExactSizeModelCache::fileSize(const fs::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(status.st_size);
}

ExactSizeModelCacheManifest ExactSizeModelCache::manifest(const std::vector<ModelByteDownload>& downloads,
                                                          const std::vector<std::string>& requiredRelativePaths) {
    const auto required = validatedRequiredPaths(requiredRelativePaths);
    if (!required) {
        throw CacheError(CacheError::Case::invalidRequiredFiles);
    }
    std::set<std::string> seen;
    ExactSizeModelCacheManifest result;
    for (const auto& download : downloads) {
        if (!isSafeRelativePath(download.relativePath) || !required->count(download.relativePath) ||
            !seen.insert(download.relativePath).second) {
            throw CacheError(CacheError::Case::invalidRemoteManifest);
        }
        if (!download.size || *download.size < 1) {
            throw CacheError(CacheError::Case::unknownRemoteSize);
        }
        result.files.push_back({download.relativePath, *download.size});
    }
    std::sort(result.files.begin(), result.files.end(),
              [](const auto& left, const auto& right) { return left.relativePath < right.relativePath; });
    if (seen != *required) {
        throw CacheError(CacheError::Case::invalidRemoteManifest);
    }
    return result;
}

bool ExactSizeModelCache::isComplete(const fs::path& directory, const std::vector<std::string>& requiredRelativePaths,
                                     const std::string& manifestFileName) {
    const auto required = validatedRequiredPaths(requiredRelativePaths);
    if (!required) {
        return false;
    }
    std::ifstream input(directory / manifestFileName);
    if (!input) {
        return false;
    }
    std::stringstream text;
    text << input.rdbuf();
    const auto manifest = ExactSizeModelCacheManifest::decode(text.str());
    if (!manifest || manifest->schemaVersion != 1 || manifest->files.size() != required->size()) {
        return false;
    }
    std::set<std::string> seen;
    for (const auto& entry : manifest->files) {
        if (entry.size < 1 || !isSafeRelativePath(entry.relativePath) || !required->count(entry.relativePath) ||
            !seen.insert(entry.relativePath).second || fileSize(directory / entry.relativePath) != entry.size) {
            return false;
        }
    }
    return seen == *required;
}

std::vector<ModelByteDownload> ExactSizeModelCache::downloadsNeedingRepair(
    const std::vector<ModelByteDownload>& downloads, const fs::path& directory,
    const std::vector<std::string>& requiredRelativePaths) {
    manifest(downloads, requiredRelativePaths);
    std::vector<ModelByteDownload> repair;
    for (const auto& download : downloads) {
        if (fileSize(directory / download.relativePath) != download.size) {
            repair.push_back(download);
        }
    }
    return repair;
}

}  // namespace tandrel
