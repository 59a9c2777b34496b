#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "Concurrency/BackgroundPool.hpp"
#include "ModelHostStandIn.hpp"
#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelApp/Transcription/AsrBackend.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"

namespace tandrel::test {

inline constexpr const char* pinnedCommit = "89abcdef0123456789abcdef0123456789abcdef";

inline std::string fileBytes(const std::filesystem::path& file)
{
    std::ifstream input(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

// A model host on loopback serving one pinned model file; the catalogue record that pins it.
struct PinnedModelHost {
    testing::ModelHostStandIn host;
    std::string repository;
    std::string fileName;
    std::string record;

    PinnedModelHost(std::string repositoryName, std::string file, const std::string& bytes)
        : repository(std::move(repositoryName)), fileName(std::move(file))
    {
        ModelHostingService::setBaseAddress(host.baseURL());
        SHA256Digest digest;
        digest.update(bytes);
        record = nlohmann::json{{"repository", repository},
                                {"commit", pinnedCommit},
                                {"files", {{{"relativePath", fileName}, {"byteCount", bytes.size()},
                                            {"sha256", digest.finishHex()}}}}}
                     .dump();
        host.serve(path(), testing::ModelHostStandIn::Reply::ok(bytes));
    }
    ~PinnedModelHost() { ModelHostingService::setBaseAddress("https://huggingface.co"); }

    std::string path() const { return "/" + repository + "/resolve/" + pinnedCommit + "/" + fileName; }
    std::size_t downloads() const { return host.requestCount(path()); }
};

// Every progress value in order; callable from any thread.
struct ProgressLog {
    std::mutex mutex;
    std::vector<ModelPreparationProgress> values;

    AsrProgressCallback callback()
    {
        return [this](const ModelPreparationProgress& value) {
            std::lock_guard lock(mutex);
            values.push_back(value);
        };
    }
    std::vector<std::string> statuses()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> result;
        for (const auto& value : values) {
            if (value.status && (result.empty() || result.back() != *value.status)) {
                result.push_back(*value.status);
            }
        }
        return result;
    }
};

template <class T>
T wait(Task<T> task)
{
    return testing::blockingWait(std::move(task), BackgroundPool::shared());
}

}  // namespace tandrel::test
