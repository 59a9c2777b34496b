#include "TandrelApp/LocalSpeechEngines/DownloadError.hpp"

namespace tandrel {

DownloadError::DownloadError(Case errorCase, std::int64_t code, std::string description, std::int64_t statusCode,
                             std::string fileName, std::exception_ptr lastError)
    : Error(kDomain, code, std::move(description)),
      case_(errorCase),
      statusCode_(statusCode),
      fileName_(std::move(fileName)),
      lastError_(std::move(lastError)) {}

DownloadError DownloadError::httpError(std::int64_t statusCode, const std::string& fileName) {
    return DownloadError(Case::httpError, 0, "HTTP " + std::to_string(statusCode) + " downloading " + fileName,
                         statusCode, fileName, nullptr);
}

DownloadError DownloadError::retriesExhausted(const std::string& fileName, std::exception_ptr lastError) {
    return DownloadError(Case::retriesExhausted, 1,
                         "Failed to download " + fileName + " after retries: " + describe(lastError), 0, fileName,
                         lastError);
}

std::string describe(const std::exception_ptr& error) {
    if (!error) {
        return "unknown error";
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace tandrel
