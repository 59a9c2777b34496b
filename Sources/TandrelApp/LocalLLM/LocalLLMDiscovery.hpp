#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Error.hpp"
#include "Concurrency/Task.hpp"

namespace tandrel {

// The model host's public search and file-listing API as the model browser reads it, and the
// labels and identifiers derived from its answers. Pure functions; any thread.
struct LocalLLMDiscovery {
    LocalLLMDiscovery() = delete;
    using Date = std::chrono::system_clock::time_point;

    struct ModelSummary {
        std::string id;
        std::int64_t downloads = 0;
        std::int64_t likes = 0;
        std::optional<Date> lastModified;
        std::vector<std::string> tags;
        // The first non-empty "/"-separated component of id.
        std::string author() const;
        bool operator==(const ModelSummary&) const = default;
    };

    struct RepoFile {
        std::string path;
        std::int64_t sizeBytes = 0;
        // The SHA-256 the host lists for a large-file-storage entry ("lfs" "oid"), lower case.
        std::optional<std::string> sha256;
        bool operator==(const RepoFile&) const = default;
    };

    struct Variant {
        std::string repoID;
        std::string filename;
        std::int64_t sizeBytes = 0;
        std::optional<std::string> quant;
        std::optional<std::string> sha256;
        std::string id() const { return repoID + "/" + filename; }
        bool operator==(const Variant&) const = default;
    };

    // <host>/api/models?filter=gguf&sort=downloads&direction=-1&limit=<limit>[&search=<trimmed query>]
    static std::string searchURL(const std::string& query, int limit);
    // <host>/api/models/<repo id>/tree/main
    static std::string treeURL(const std::string& repoID);
    // Both throw when the body is not a JSON array; malformed elements are dropped.
    static std::vector<ModelSummary> decodeSearchResults(const std::string& body);
    static std::vector<RepoFile> decodeTree(const std::string& body);
    // ISO 8601 internet date-time, with or without fractional seconds.
    static std::optional<Date> parseDate(const std::string& text);
    // The single-file GGUF builds (no projector, no split parts), smallest first.
    static std::vector<Variant> variants(const std::string& repoID, const std::vector<RepoFile>& files);
    static std::optional<std::string> quantToken(const std::string& filename);
    // "hf-owner-model-7b-gguf-q4-k-m"
    static std::string installID(const std::string& repoID, const std::optional<std::string>& quant);
    // "Owner/Qwen2.5-Coder-7B-Instruct-GGUF" gives "Qwen2.5 Coder 7B Instruct".
    static std::string displayName(const std::string& repoID);
    // 999, 1.2K, 12K, 2.5M
    static std::string compactCount(std::int64_t count);
    // 4.68 GB, 986 MB (decimal units)
    static std::string sizeLabel(std::int64_t bytes);
};

class LocalLLMDiscoveryError : public Error {
public:
    static constexpr const char* kDomain = "LocalLLMDiscoveryError";
    // "Hugging Face returned HTTP 503."
    static LocalLLMDiscoveryError httpStatus(int status);
    int status() const noexcept { return static_cast<int>(code()); }

private:
    explicit LocalLLMDiscoveryError(int status);
};

// How the browser reaches the model host.
class LocalLLMDiscoveryClient {
public:
    virtual ~LocalLLMDiscoveryClient() = default;
    virtual Task<std::vector<LocalLLMDiscovery::ModelSummary>> searchModels(std::string query) = 0;
    virtual Task<std::vector<LocalLLMDiscovery::RepoFile>> listFiles(std::string repoID) = 0;
};

// The public, unauthenticated API of the model host at ModelHostingService's address. Transfers
// run on the background pool and stop when the caller is cancelled. Stateless.
class HuggingFaceDiscoveryClient final : public LocalLLMDiscoveryClient {
public:
    Task<std::vector<LocalLLMDiscovery::ModelSummary>> searchModels(std::string query) override;
    Task<std::vector<LocalLLMDiscovery::RepoFile>> listFiles(std::string repoID) override;

private:
    static Task<std::string> fetch(std::string url);
};

}  // namespace tandrel
