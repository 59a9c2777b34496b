#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Concurrency/Error.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

// The one error of every cloud and local-server summary backend. `backend` is the caller's display
// name ("OpenAI", "LM Studio", ...); `message` is a machine token that is never shown nor logged.
class SummaryError : public Error {
public:
    static constexpr const char* kDomain = "TandrelApp.SummaryError";
    enum class Case { auth, rateLimit, server, network, decode };

    static SummaryError auth(std::string backend, std::string message);
    static SummaryError rateLimit(std::string backend, std::optional<double> retryAfter, std::string message);
    static SummaryError server(std::string backend, std::optional<int> statusCode, std::string message);
    static SummaryError network(std::string backend, std::exception_ptr underlying);
    static SummaryError decode(std::string backend, std::string message);

    // 401 and 403 are auth, 429 a rate limit (with a numeric "Retry-After"), anything else server.
    static SummaryError forHTTPResponse(const platform::HttpExchange& response, const std::string& backend);
    // A privacy gateway error or a SummaryError unchanged; anything else a logged network error.
    static std::exception_ptr wrapping(std::exception_ptr error, const std::string& backend);

    struct Projection {
        StaticText event = "provider_request_failed";
        std::vector<LogPublicField> fields;
    };
    // The content-free log line of the error.
    Projection diagnosticProjection(StaticText stage, std::optional<std::int64_t> responseByteCount) const;
    // Writes the projection at error level in the summary category.
    void log(StaticText stage, std::optional<std::int64_t> responseByteCount) const;

    Case errorCase() const noexcept { return case_; }
    const std::string& backend() const noexcept { return backend_; }
    const std::string& message() const noexcept { return message_; }
    std::optional<double> retryAfter() const noexcept { return retryAfter_; }
    std::optional<int> statusCode() const noexcept { return statusCode_; }
    std::exception_ptr underlying() const noexcept { return underlying_; }

    // "OpenAI", "LM Studio", ... or "Summary provider"; and the matching log token.
    static std::string backendDisplayName(const std::string& backend);
    static StaticText backendToken(const std::string& backend);

private:
    SummaryError(Case errorCase, std::string backend, std::string message, std::optional<double> retryAfter,
                 std::optional<int> statusCode, std::exception_ptr underlying);

    Case case_;
    std::string backend_;
    std::string message_;
    std::optional<double> retryAfter_;
    std::optional<int> statusCode_;
    std::exception_ptr underlying_;
};

}  // namespace tandrel
