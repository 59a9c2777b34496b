#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Concurrency/Error.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadUtils.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelPreparationProgress.hpp"

namespace tandrel {

// One file of a multi-file model.
struct ModelByteDownload {
    std::string relativePath;
    std::string sourceURL;
    // The exact size; absent when unknown.
    std::optional<std::int64_t> size;

    bool operator==(const ModelByteDownload&) const = default;
};

using ModelPreparationProgressHandler = std::function<void(const ModelPreparationProgress&)>;

// The size a HEAD request announces; absent for any failure but a cancellation.
std::optional<std::int64_t> remoteModelContentLength(const std::string& url, std::stop_token stop = {});

// The sum of known positive sizes; absent when any is unknown, an overflow or the list empty.
std::optional<std::int64_t> aggregateModelDownloadBytes(const std::vector<std::optional<std::int64_t>>& sizes);

// Downloads the files one after another into `directory` (each with up to 3 attempts), with one
// progress line for the whole list. The first error ends the routine; finished files stay.
void downloadModelByteFiles(const std::vector<ModelByteDownload>& downloads, const std::filesystem::path& directory,
                            const std::string& status, const ModelPreparationProgressHandler& progress,
                            const std::function<void()>& onWillDownload = {}, std::stop_token stop = {},
                            const DownloadEnvironment& environment = DownloadEnvironment::standard());

// Model directories whose completeness is proven by a manifest of exact sizes.
struct ExactSizeModelCacheManifest {
    struct FileEntry {
        std::string relativePath;
        std::int64_t size = 0;
        bool operator==(const FileEntry&) const = default;
    };
    std::int64_t schemaVersion = 1;
    std::vector<FileEntry> files;
    bool operator==(const ExactSizeModelCacheManifest&) const = default;

    std::string encoded() const;
    static std::optional<ExactSizeModelCacheManifest> decode(const std::string& text);
};

class ExactSizeModelCache {
public:
    ExactSizeModelCache() = delete;

    class CacheError : public Error {
    public:
        enum class Case { incompleteFile, invalidRemoteManifest, invalidRequiredFiles, unknownRemoteSize };
        explicit CacheError(Case errorCase);
        Case errorCase() const noexcept { return case_; }

    private:
        Case case_;
    };

    static bool isComplete(const std::filesystem::path& directory, const std::vector<std::string>& requiredRelativePaths,
                           const std::string& manifestFileName);
    static std::vector<ModelByteDownload> downloadsNeedingRepair(const std::vector<ModelByteDownload>& downloads,
                                                                 const std::filesystem::path& directory,
                                                                 const std::vector<std::string>& requiredRelativePaths);
    static ExactSizeModelCacheManifest manifest(const std::vector<ModelByteDownload>& downloads,
                                                const std::vector<std::string>& requiredRelativePaths);
    // Regular files only; a link, a folder or a missing entry has no size.
    static std::optional<std::int64_t> fileSize(const std::filesystem::path& file);
    static bool isSafeRelativePath(const std::string& path);
};

}  // namespace tandrel
