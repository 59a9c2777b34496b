#include "TandrelApp/CloudLLMAccess/OAuthSupport.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tandrel {

OAuthSupportError::OAuthSupportError(Case errorCase, std::int32_t status)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), "The sign-in could not be completed securely."),
      case_(errorCase),
      status_(status) {}

OAuthSupportError OAuthSupportError::secureRandomUnavailable(std::int32_t status) {
    return OAuthSupportError(Case::secureRandomUnavailable, status);
}
OAuthSupportError OAuthSupportError::malformedCallback() { return OAuthSupportError(Case::malformedCallback, 0); }
OAuthSupportError OAuthSupportError::responseURLMismatch() { return OAuthSupportError(Case::responseURLMismatch, 0); }

std::string base64URLText(std::string_view bytes) {
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    std::string text;
    text.reserve(encoded.size());
    for (const char character : encoded) {
        if (character == '+') {
            text.push_back('-');
        } else if (character == '/') {
            text.push_back('_');
        } else if (character != '=') {
            text.push_back(character);
        }
    }
    return text;
}

namespace OAuthSecurity {

std::string secureRandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        throw OAuthSupportError::secureRandomUnavailable(static_cast<std::int32_t>(ERR_get_error() & 0x7FFFFFFF));
    }
    return bytes;
}

PKCEPair generatePKCE() {
    PKCEPair pair;
    pair.verifier = base64URLText(secureRandomBytes(32));
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(pair.verifier.data()), pair.verifier.size(), digest);
    pair.challenge = base64URLText(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
    return pair;
}

}  // namespace OAuthSecurity

namespace OAuthFormURLEncoder {

std::string escape(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
            byte == '.' || byte == '_' || byte == '~') {
            escaped.push_back(character);
        } else if (byte == ' ') {
            escaped.push_back('+');
        } else {
            escaped.push_back('%');
            escaped.push_back(hex[byte >> 4]);
            escaped.push_back(hex[byte & 0x0F]);
        }
    }
    return escaped;
}

std::string encode(std::vector<std::pair<std::string, std::string>> pairs) {
    std::stable_sort(pairs.begin(), pairs.end());
    std::string body;
    for (const auto& [name, value] : pairs) {
        if (!body.empty()) {
            body.push_back('&');
        }
        body += escape(name) + "=" + escape(value);
    }
    return body;
}

}  // namespace OAuthFormURLEncoder

namespace OAuthTokenResponseValidator {
namespace {

// Parsed strictly, without a base, as the text stands.
std::optional<QUrl> parsed(std::string_view text) {
    QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

int effectivePortOf(const QUrl& url) {
    if (url.port() >= 0) {
        return url.port();
    }
    return url.scheme().toLower() == QStringLiteral("https") ? 443 : 80;
}

}  // namespace

std::optional<int> effectivePort(std::string_view url) {
    const std::optional<QUrl> components = parsed(url);
    if (!components) {
        return std::nullopt;
    }
    return effectivePortOf(*components);
}

bool matches(std::string_view expectedURL, const std::optional<std::string>& responseURL) {
    if (!responseURL) {
        return false;
    }
    const std::optional<QUrl> expected = parsed(expectedURL);
    const std::optional<QUrl> response = parsed(*responseURL);
    if (!expected || !response) {
        return false;
    }
    const auto sameOptional = [](const QString& left, const QString& right) {
        if (left.isEmpty() != right.isEmpty()) {
            return false;
        }
        return left.toLower() == right.toLower();
    };
    if (!sameOptional(expected->scheme(), response->scheme()) || !sameOptional(expected->host(), response->host())) {
        return false;
    }
    if (effectivePortOf(*expected) != effectivePortOf(*response)) {
        return false;
    }
    if (expected->path(QUrl::FullyEncoded) != response->path(QUrl::FullyEncoded)) {
        return false;
    }
    if (expected->hasQuery() != response->hasQuery() ||
        expected->query(QUrl::FullyEncoded) != response->query(QUrl::FullyEncoded)) {
        return false;
    }
    for (const QUrl* url : {&*expected, &*response}) {
        if (!url->userName().isEmpty() || !url->password().isEmpty() || url->hasFragment()) {
            return false;
        }
    }
    return true;
}

}  // namespace OAuthTokenResponseValidator

platform::HttpExchange EphemeralOAuthTokenTransport::data(const platform::HttpRequest& request,
                                                          const std::string& expectedURL, std::stop_token stop) {
    platform::HttpRequest sent = request;
    sent.followRedirects = false;
    std::erase_if(sent.headers, [](const auto& header) {
        const QString name = QString::fromStdString(header.first).toLower();
        return name == QStringLiteral("cache-control") || name == QStringLiteral("pragma");
    });
    sent.headers.emplace_back("Cache-Control", "no-store");
    sent.headers.emplace_back("Pragma", "no-cache");
    // Token answers are small; anything larger is not one.
    platform::HttpExchange exchange = platform::HttpClient::send(sent, 1024 * 1024, std::move(stop));
    if (!exchange.response.isHTTP || !OAuthTokenResponseValidator::matches(expectedURL, exchange.effectiveURL)) {
        throw OAuthSupportError::responseURLMismatch();
    }
    return exchange;
}

namespace OAuthTokenResponseDecoder {

std::optional<std::string> requiredNonEmptyString(std::string_view key, const nlohmann::json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<double> expiresAtMilliseconds(const nlohmann::json& object, double nowSeconds) {
    double lifetime = 3600;
    if (const auto found = object.find("expires_in"); found != object.end()) {
        if (!found->is_number()) {
            return std::nullopt;
        }
        lifetime = found->get<double>();
        if (!std::isfinite(lifetime) || lifetime <= 0) {
            return std::nullopt;
        }
    }
    const double expiry = (lifetime + nowSeconds) * 1000;
    if (!std::isfinite(expiry) || expiry < 0) {
        return std::nullopt;
    }
    return expiry;
}

std::optional<std::string> replacementRefreshToken(const nlohmann::json& object, const std::string& current) {
    const auto found = object.find("refresh_token");
    if (found == object.end()) {
        return current;
    }
    return requiredNonEmptyString("refresh_token", object);
}

}  // namespace OAuthTokenResponseDecoder

}  // namespace tandrel
