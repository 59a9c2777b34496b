#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "TandrelApp/LocalSpeechEngines/DownloadUtils.hpp"

namespace tandrel {

// Errors of a single GGUF attempt: domain "GGUFDownload"; code 1 for a file without the GGUF
// magic, the HTTP status for an answer outside 200...299.
inline constexpr const char* ggufDownloadErrorDomain = "GGUFDownload";

// Downloads one GGUF file (at most `expectedSize` bytes when known, see modelDownloadRequest) with
// up to `maxRetries` whole attempts and hands each file that starts with the magic "GGUF" to
// `install`, which moves or copies it into place (and verifies it); an
// error of `install` is retried like a download error. Whatever is left at the temporary path is
// deleted. Fails with DownloadError::retriesExhausted naming `filename`, or CancellationError.
// Blocking.
void downloadGGUFWithRetry(const std::string& sourceURL, const std::string& filename,
                           std::optional<std::int64_t> expectedSize, int maxRetries,
                           const std::function<void()>& onRetry,
                           const std::function<void(std::int64_t, std::int64_t)>& onByteProgress,
                           const std::function<void(const std::filesystem::path&)>& install, std::stop_token stop = {},
                           const DownloadEnvironment& environment = DownloadEnvironment::standard());

}  // namespace tandrel
