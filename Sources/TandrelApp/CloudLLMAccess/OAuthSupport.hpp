#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Concurrency/Error.hpp"
#include "Platform/Http/HttpClient.hpp"

namespace tandrel {

// The error of the OAuth helpers, the callback listener and its parser. It has no user text of its
// own: callers translate it into their own errors.
class OAuthSupportError : public Error {
public:
    static constexpr const char* kDomain = "TandrelApp.OAuthSupportError";
    enum class Case { secureRandomUnavailable, malformedCallback, responseURLMismatch };

    static OAuthSupportError secureRandomUnavailable(std::int32_t status);
    static OAuthSupportError malformedCallback();
    static OAuthSupportError responseURLMismatch();

    Case errorCase() const noexcept { return case_; }
    std::int32_t status() const noexcept { return status_; }
    bool operator==(const OAuthSupportError& other) const { return case_ == other.case_ && status_ == other.status_; }

private:
    OAuthSupportError(Case errorCase, std::int32_t status);
    Case case_;
    std::int32_t status_;
};

// Base64 with "-" and "_" in place of "+" and "/" and no "=" padding (RFC 4648 section 5).
std::string base64URLText(std::string_view bytes);

namespace OAuthSecurity {

// `count` bytes from the system's secure random generator; throws secureRandomUnavailable.
std::string secureRandomBytes(std::size_t count);

struct PKCEPair {
    std::string verifier;
    std::string challenge;
};

// A fresh RFC 7636 pair: a 43-character verifier from 32 random bytes and its S256 challenge.
PKCEPair generatePKCE();

}  // namespace OAuthSecurity

namespace OAuthFormURLEncoder {

// The pairs sorted by name, then value, each escaped, as "name=value" joined with "&".
std::string encode(std::vector<std::pair<std::string, std::string>> pairs);
// Unreserved bytes stay, a space becomes "+", every other byte "%XX" (upper-case hexadecimal).
std::string escape(std::string_view text);

}  // namespace OAuthFormURLEncoder

namespace OAuthTokenResponseValidator {

// Whether an answer's final address is the expected one: same scheme and host (letter case
// ignored), same effective port, byte-equal path and query, and no user, password or fragment.
bool matches(std::string_view expectedURL, const std::optional<std::string>& responseURL);
// The explicit port, else 443 for https, else 80. Absent when the text is not a URL.
std::optional<int> effectivePort(std::string_view url);

}  // namespace OAuthTokenResponseValidator

// Sends one token request and returns the whole answer, whatever its status. Blocking: call it
// off the main thread. Throws the transport's error, or responseURLMismatch for an answer that did
// not come from `expectedURL`.
class OAuthTokenTransporting {
public:
    virtual ~OAuthTokenTransporting() = default;
    virtual platform::HttpExchange data(const platform::HttpRequest& request, const std::string& expectedURL,
                                        std::stop_token stop) = 0;
};

// The application's transport: a fresh transfer per request with no cache, no cookies, no stored
// credentials and no redirects (a 3xx comes back as it is). Stateless; any thread.
class EphemeralOAuthTokenTransport final : public OAuthTokenTransporting {
public:
    platform::HttpExchange data(const platform::HttpRequest& request, const std::string& expectedURL,
                                std::stop_token stop) override;
};

// Readers of a parsed token response. None throws; an unusable value gives nothing.
namespace OAuthTokenResponseDecoder {

std::optional<std::string> requiredNonEmptyString(std::string_view key, const nlohmann::json& object);
// Absolute expiry in milliseconds since 1970: "expires_in" (3600 when absent) after `nowSeconds`.
std::optional<double> expiresAtMilliseconds(const nlohmann::json& object, double nowSeconds);
// The rotated refresh token, the current one when none is sent, nothing for an unusable value.
std::optional<std::string> replacementRefreshToken(const nlohmann::json& object, const std::string& current);

}  // namespace OAuthTokenResponseDecoder

}  // namespace tandrel
