#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Concurrency/Clock.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// Where downloads sleep between attempts and keep their temporary files. The application uses
// the system clock and the user's temporary directory; tests give a manual clock and a folder
// of their own.
struct DownloadEnvironment {
    Clock* clock = nullptr;
    std::filesystem::path temporaryDirectory;
    static DownloadEnvironment standard();
};

struct DownloadByteProgressCallbacks {
    // (bytes written so far, bytes expected or -1); called on the downloading thread.
    std::function<void(std::int64_t, std::int64_t)> onProgress;
    // Before the back-off of each retry.
    std::function<void()> onRetry;
};

// The current attempt of a model download as a view or controller keeps it: results of an
// attempt whose token is no longer the stored one change nothing.
struct DownloadAttemptHandle {
    UUID token;
    std::shared_ptr<std::stop_source> stop;
};

// The last path component of a URL, without query or fragment.
std::string urlLastPathComponent(const std::string& url);

// The request for one model file: a body beyond `pinnedSize` (when known) is refused at its first
// byte over, redirects lead to https only, and a transfer that stays below 1 KB/s for 30 s ends
// with a transport error, which is retried like any other.
platform::HttpRequest modelDownloadRequest(const std::string& sourceURL, std::optional<std::int64_t> pinnedSize);

// Downloads `sourceURL` into `destination` (replaced only by a complete download of exactly
// `pinnedSize` bytes when that is known), making up to `maxRetries` whole attempts with back-offs
// of 1 s, 2 s, ... between them. Every failure but a cancellation is retried; the call fails with
// DownloadError::retriesExhausted or with CancellationError, and leaves no temporary file behind.
// Blocking.
void downloadWithRetry(const std::string& sourceURL, const std::filesystem::path& destination,
                       std::optional<std::int64_t> pinnedSize, int maxRetries,
                       const DownloadByteProgressCallbacks& callbacks, std::stop_token stop = {},
                       const DownloadEnvironment& environment = DownloadEnvironment::standard());

// Sleeps 2^k seconds after the k-th failed attempt (counting from 0).
Clock::Duration retryBackoff(int failedAttempt);

// What follows the failed attempt `attempt` (counting from 0) of `maxRetries` at downloading
// `fileName`: a cancellation, of the attempt or through `stop`, is a CancellationError and the
// last attempt's `failure` a DownloadError::retriesExhausted; otherwise `onRetry` runs and the
// back-off passes on the environment's clock. Blocking.
void awaitRetry(const std::exception_ptr& failure, int attempt, int maxRetries, const std::string& fileName,
                const std::function<void()>& onRetry, std::stop_token stop, const DownloadEnvironment& environment);

}  // namespace tandrel
