#include "TandrelApp/LocalSpeechEngines/DownloadUtils.hpp"

#include <fcntl.h>

#include <cmath>
#include <system_error>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadError.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelPreparationProgress.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using platform::Files;
using model_store::removeQuietly;

struct Attempt {
    fs::path temporaryFile;
    platform::HttpResponse response;
};

// One whole GET into a fresh private temporary file; the file is the caller's on success and
// gone on failure.
Attempt downloadAttempt(const std::string& sourceURL, std::optional<std::int64_t> pinnedSize,
                        const DownloadByteProgressCallbacks& callbacks, std::stop_token stop,
                        const DownloadEnvironment& environment) {
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    const fs::path file =
        environment.temporaryDirectory / ("tandrel-download-" + UUID::random().uppercaseText() + ".tmp");
    platform::FileDescriptor out = Files::open(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    try {
        platform::HttpResponse response =
            platform::HttpClient::download(modelDownloadRequest(sourceURL, pinnedSize), out.get(), callbacks.onProgress, stop);
        out.reset();
        return {file, response};
    } catch (...) {
        out.reset();
        removeQuietly(file);
        throw;
    }
}

}  // namespace

platform::HttpRequest modelDownloadRequest(const std::string& sourceURL, std::optional<std::int64_t> pinnedSize) {
    platform::HttpRequest request(sourceURL);
    request.maxBodyBytes = pinnedSize;
    request.lowSpeedLimit = platform::HttpRequest::LowSpeedLimit{1024, std::chrono::seconds(30)};
    request.redirectsOnlyToHTTPS = true;
    return request;
}

DownloadEnvironment DownloadEnvironment::standard() {
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    return {&SystemClock::shared(), error ? fs::path("/tmp") : temporary};
}

std::string urlLastPathComponent(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    if (const auto scheme = path.find("://"); scheme != std::string::npos) {
        const auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    const auto last = path.rfind('/');
    return last == std::string::npos ? path : path.substr(last + 1);
}

Clock::Duration retryBackoff(int failedAttempt) {
    const auto seconds = static_cast<std::int64_t>(std::pow(2.0, failedAttempt));
    return std::chrono::seconds(seconds);
}

void awaitRetry(const std::exception_ptr& failure, int attempt, int maxRetries, const std::string& fileName,
                const std::function<void()>& onRetry, std::stop_token stop, const DownloadEnvironment& environment) {
    if (isModelPreparationCancellation(failure) || stop.stop_requested()) {
        throw CancellationError();
    }
    if (attempt + 1 == maxRetries) {
        throw DownloadError::retriesExhausted(fileName, failure);
    }
    if (onRetry) {
        onRetry();
    }
    Log::download().publicNotice("retry");
    sleepBlocking(*environment.clock, retryBackoff(attempt), stop);
}

void downloadWithRetry(const std::string& sourceURL, const fs::path& destination, std::optional<std::int64_t> pinnedSize,
                       int maxRetries, const DownloadByteProgressCallbacks& callbacks, std::stop_token stop,
                       const DownloadEnvironment& environment) {
    const std::string fileName = urlLastPathComponent(sourceURL);
    if (maxRetries <= 0) {
        throw DownloadError::retriesExhausted(
            fileName, std::make_exception_ptr(Error(DownloadError::kDomain, 0, "No download attempts were made")));
    }
    for (int attempt = 0; attempt < maxRetries; ++attempt) {
        std::exception_ptr failure;
        try {
            if (stop.stop_requested()) {
                throw CancellationError();
            }
            Attempt result = downloadAttempt(sourceURL, pinnedSize, callbacks, stop, environment);
            try {
                if (stop.stop_requested()) {
                    throw CancellationError();
                }
                if (!result.response.isHTTP || result.response.statusCode < 200 || result.response.statusCode > 299) {
                    throw DownloadError::httpError(result.response.isHTTP ? result.response.statusCode : -1, fileName);
                }
                if (pinnedSize) {
                    const auto written = static_cast<std::int64_t>(fs::file_size(result.temporaryFile));
                    if (written != *pinnedSize) {
                        throw Error(DownloadError::kDomain, 0,
                                    "The download of " + fileName + " ended after " + std::to_string(written) +
                                        " bytes; the model is " + std::to_string(*pinnedSize) + " bytes.");
                    }
                }
                Files::moveReplacing(result.temporaryFile, destination);
                return;
            } catch (...) {
                removeQuietly(result.temporaryFile);
                throw;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        awaitRetry(failure, attempt, maxRetries, fileName, callbacks.onRetry, stop, environment);
    }
}

}  // namespace tandrel
