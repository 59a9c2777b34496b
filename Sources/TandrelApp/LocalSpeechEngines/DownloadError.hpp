#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// The error of a failed model download.
class DownloadError : public Error {
public:
    static constexpr const char* kDomain = "DownloadError";
    enum class Case { httpError, retriesExhausted };

    // "HTTP 404 downloading model.gguf"; status -1 for a response that is not HTTP.
    static DownloadError httpError(std::int64_t statusCode, const std::string& fileName);
    // "Failed to download model.gguf after retries: " + the last attempt's description.
    static DownloadError retriesExhausted(const std::string& fileName, std::exception_ptr lastError);

    Case errorCase() const noexcept { return case_; }
    std::int64_t statusCode() const noexcept { return statusCode_; }
    const std::string& fileName() const noexcept { return fileName_; }
    const std::exception_ptr& lastError() const noexcept { return lastError_; }

private:
    DownloadError(Case errorCase, std::int64_t code, std::string description, std::int64_t statusCode,
                  std::string fileName, std::exception_ptr lastError);
    Case case_;
    std::int64_t statusCode_;
    std::string fileName_;
    std::exception_ptr lastError_;
};

// The description of any error, for nesting into another's.
std::string describe(const std::exception_ptr& error);

}  // namespace tandrel
