#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "Platform/Http/HttpTransportError.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {
namespace {

struct BackendEntry {
    const char* lowercased;
    StaticText token;
    const char* displayName;
};

const BackendEntry backends[] = {
    {"openai", "openai", "OpenAI"},
    {"openrouter", "openrouter", "OpenRouter"},
    {"chatgpt", "chatgpt", "ChatGPT"},
    {"ollama", "ollama", "Ollama"},
    {"lm studio", "lm_studio", "LM Studio"},
    {"custom llm", "custom_llm", "Custom LLM"},
    {"local", "local", "Local model"},
    {"apple intelligence", "apple_intelligence", "Apple Intelligence"},
    {"anthropic", "anthropic", "Anthropic"},
};

const BackendEntry* entryFor(const std::string& backend) {
    const std::string lowered = asciiLowercased(backend);
    for (const BackendEntry& entry : backends) {
        if (lowered == entry.lowercased) {
            return &entry;
        }
    }
    return nullptr;
}

// Rounded to the nearest whole second, halves away from zero; nothing for a value that does not
// fit (an infinite or huge "Retry-After" never reaches a text or a log line).
std::optional<std::int64_t> roundedSeconds(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::llround(*seconds));
}

std::string descriptionOf(SummaryError::Case errorCase, const std::string& name, std::optional<double> retryAfter,
                          std::optional<int> statusCode) {
    using Case = SummaryError::Case;
    switch (errorCase) {
        case Case::auth: return name + " rejected the request \u2014 check the API key in Settings.";
        case Case::rateLimit: {
            const std::optional<std::int64_t> seconds = roundedSeconds(retryAfter);
            return name + " is rate-limiting requests." +
                   (seconds ? " Retry in about " + std::to_string(*seconds) + "s." : std::string(" Try again shortly."));
        }
        case Case::server:
            return name + " could not generate meeting notes." +
                   (statusCode ? " Status " + std::to_string(*statusCode) + "." : std::string()) +
                   " The selected model may be unavailable or retired.";
        case Case::network:
            return name + " could not be reached while generating meeting notes. Check the network connection and try again.";
        case Case::decode:
            return name + " returned a response that could not be understood while generating meeting notes. The selected model "
                          "may be unavailable or incompatible.";
    }
    return name;
}

bool isCloudEgressPrivacyError(const Error& error) { return dynamic_cast<const CloudEgressPrivacyError*>(&error) != nullptr; }

StaticText errorDomainToken(const std::exception_ptr& error, std::int64_t& code) {
    code = 0;
    try {
        std::rethrow_exception(error);
    } catch (const platform::HttpTransportError& transport) {
        code = transport.code();
        return "url_loading";
    } catch (const platform::SystemError& system) {
        code = system.code();
        return "posix";
    } catch (const Error& other) {
        code = other.code();
        return "other";
    } catch (...) {
        return "other";
    }
}

}  // namespace

SummaryError::SummaryError(Case errorCase, std::string backend, std::string message, std::optional<double> retryAfter,
                           std::optional<int> statusCode, std::exception_ptr underlying)
    : Error(kDomain, static_cast<std::int64_t>(errorCase),
            descriptionOf(errorCase, backendDisplayName(backend), retryAfter, statusCode)),
      case_(errorCase),
      backend_(std::move(backend)),
      message_(std::move(message)),
      retryAfter_(retryAfter),
      statusCode_(statusCode),
      underlying_(std::move(underlying)) {}

SummaryError SummaryError::auth(std::string backend, std::string message) {
    return SummaryError(Case::auth, std::move(backend), std::move(message), std::nullopt, std::nullopt, nullptr);
}
SummaryError SummaryError::rateLimit(std::string backend, std::optional<double> retryAfter, std::string message) {
    return SummaryError(Case::rateLimit, std::move(backend), std::move(message), retryAfter, std::nullopt, nullptr);
}
SummaryError SummaryError::server(std::string backend, std::optional<int> statusCode, std::string message) {
    return SummaryError(Case::server, std::move(backend), std::move(message), std::nullopt, statusCode, nullptr);
}
SummaryError SummaryError::network(std::string backend, std::exception_ptr underlying) {
    return SummaryError(Case::network, std::move(backend), "", std::nullopt, std::nullopt, std::move(underlying));
}
SummaryError SummaryError::decode(std::string backend, std::string message) {
    return SummaryError(Case::decode, std::move(backend), std::move(message), std::nullopt, std::nullopt, nullptr);
}

std::string SummaryError::backendDisplayName(const std::string& backend) {
    const BackendEntry* entry = entryFor(backend);
    return entry ? entry->displayName : "Summary provider";
}

StaticText SummaryError::backendToken(const std::string& backend) {
    const BackendEntry* entry = entryFor(backend);
    return entry ? entry->token : StaticText("other");
}

SummaryError SummaryError::forHTTPResponse(const platform::HttpExchange& response, const std::string& backend) {
    std::optional<double> retryAfter;
    if (const std::optional<std::string> header = response.header("Retry-After"); header && !header->empty() &&
                                                                                   !std::isspace(static_cast<unsigned char>(header->front()))) {
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(header->c_str(), &end);
        if (end == header->c_str() + header->size() && errno == 0 && std::isfinite(value)) {
            retryAfter = value;
        }
    }
    const long status = response.response.statusCode;
    if (status == 401 || status == 403) {
        return auth(backend, "credentials_rejected");
    }
    if (status == 429) {
        return rateLimit(backend, retryAfter, "rate_limited");
    }
    return server(backend, static_cast<int>(status), "request_rejected");
}

std::exception_ptr SummaryError::wrapping(std::exception_ptr error, const std::string& backend) {
    try {
        std::rethrow_exception(error);
    } catch (const SummaryError&) {
        return error;
    } catch (const Error& other) {
        if (isCloudEgressPrivacyError(other)) {
            return error;
        }
    } catch (...) {
    }
    const SummaryError wrapped = network(backend, error);
    wrapped.log("transport", std::nullopt);
    return std::make_exception_ptr(wrapped);
}

SummaryError::Projection SummaryError::diagnosticProjection(StaticText stage, std::optional<std::int64_t> responseByteCount) const {
    static constexpr StaticText kinds[] = {"auth", "rate_limit", "server", "network", "decode"};
    Projection projection;
    projection.fields.push_back(LogPublicField::constant("backend", backendToken(backend_)));
    projection.fields.push_back(LogPublicField::constant("stage", stage));
    projection.fields.push_back(LogPublicField::constant("kind", kinds[static_cast<int>(case_)]));
    if (responseByteCount) {
        projection.fields.push_back(LogPublicField::bytes("response_bytes", *responseByteCount));
    }
    if (case_ == Case::rateLimit) {
        if (const std::optional<std::int64_t> seconds = roundedSeconds(retryAfter_)) {
            projection.fields.push_back(LogPublicField::seconds("retry_after_s", *seconds));
        }
    } else if (case_ == Case::server && statusCode_) {
        projection.fields.push_back(LogPublicField::statusCode(*statusCode_));
    } else if (case_ == Case::network) {
        std::int64_t code = 0;
        const StaticText domain = errorDomainToken(underlying_, code);
        projection.fields.push_back(LogPublicField::constant("domain", domain));
        projection.fields.push_back(LogPublicField::errorCode(code));
    }
    return projection;
}

void SummaryError::log(StaticText stage, std::optional<std::int64_t> responseByteCount) const {
    const Projection projection = diagnosticProjection(stage, responseByteCount);
    const std::vector<LogPublicField>& f = projection.fields;
    // The facility takes a fixed list; a projection has three to six fields.
    switch (f.size()) {
        case 3: Log::summary().publicError(projection.event, {f[0], f[1], f[2]}); break;
        case 4: Log::summary().publicError(projection.event, {f[0], f[1], f[2], f[3]}); break;
        case 5: Log::summary().publicError(projection.event, {f[0], f[1], f[2], f[3], f[4]}); break;
        default: Log::summary().publicError(projection.event, {f[0], f[1], f[2], f[3], f[4], f[5]}); break;
    }
}

}  // namespace tandrel
