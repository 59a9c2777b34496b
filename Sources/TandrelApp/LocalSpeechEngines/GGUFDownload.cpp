#include "TandrelApp/LocalSpeechEngines/GGUFDownload.hpp"

#include <fcntl.h>

#include <cstring>

#include "Concurrency/CancellationError.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadError.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelPreparationProgress.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using platform::Files;
using model_store::removeQuietly;

// Only the magic: size and digest are the installer's to check.
void validateGGUFHeader(const fs::path& file) {
    platform::FileDescriptor in = Files::open(file, O_RDONLY | O_NOFOLLOW);
    char magic[4] = {};
    std::size_t filled = 0;
    while (filled < sizeof magic) {
        const std::size_t count = Files::readSome(in.get(), magic + filled, sizeof magic - filled, file);
        if (count == 0) {
            break;
        }
        filled += count;
    }
    if (filled != sizeof magic || std::memcmp(magic, "GGUF", 4) != 0) {
        throw Error(ggufDownloadErrorDomain, 1, "Downloaded file is not a GGUF model");
    }
}

fs::path downloadGGUFTemporaryFile(const std::string& sourceURL, std::optional<std::int64_t> expectedSize,
                                   const std::function<void(std::int64_t, std::int64_t)>& onByteProgress,
                                   std::stop_token stop, const DownloadEnvironment& environment) {
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    const fs::path file = environment.temporaryDirectory / (UUID::random().uppercaseText() + ".gguf.tmp");
    platform::FileDescriptor out = Files::open(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    try {
        const platform::HttpResponse response =
            platform::HttpClient::download(modelDownloadRequest(sourceURL, expectedSize), out.get(), onByteProgress, stop);
        out.reset();
        if (response.isHTTP && (response.statusCode < 200 || response.statusCode > 299)) {
            throw Error(ggufDownloadErrorDomain, response.statusCode,
                        "Model download failed with HTTP " + std::to_string(response.statusCode));
        }
        validateGGUFHeader(file);
        return file;
    } catch (...) {
        out.reset();
        removeQuietly(file);
        throw;
    }
}

}  // namespace

void downloadGGUFWithRetry(const std::string& sourceURL, const std::string& filename,
                           std::optional<std::int64_t> expectedSize, int maxRetries,
                           const std::function<void()>& onRetry,
                           const std::function<void(std::int64_t, std::int64_t)>& onByteProgress,
                           const std::function<void(const fs::path&)>& install, std::stop_token stop,
                           const DownloadEnvironment& environment) {
    if (maxRetries <= 0) {
        throw DownloadError::retriesExhausted(
            filename, std::make_exception_ptr(Error(ggufDownloadErrorDomain, 0, "No download attempts were made")));
    }
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    for (int attempt = 0; attempt < maxRetries; ++attempt) {
        std::exception_ptr failure;
        try {
            const fs::path file = downloadGGUFTemporaryFile(sourceURL, expectedSize, onByteProgress, stop, environment);
            try {
                if (stop.stop_requested()) {
                    throw CancellationError();
                }
                install(file);
                if (stop.stop_requested()) {
                    throw CancellationError();
                }
                removeQuietly(file);
                return;
            } catch (...) {
                removeQuietly(file);
                throw;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        awaitRetry(failure, attempt, maxRetries, filename, onRetry, stop, environment);
    }
}

}  // namespace tandrel
