#include <algorithm>
#include <cctype>
#include <cstdint>

#include "TandrelApp/Configuration/EgressConsentRecord.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters a path or query keeps as they are: unreserved, sub-delimiters, ":" and "@", and
// "/" (plus "?" in a query).
bool isKept(char c, bool query) {
    static constexpr std::string_view kOthers = "-._~!$&'()*+,;=:@/";
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 && u < 0x80) {
        return true;
    }
    return kOthers.find(c) != std::string_view::npos || (query && c == '?');
}

// Keeps valid escapes (with upper-case digits), encodes every other character outside the kept
// set, a lone "%" included, so that equal addresses give equal texts.
std::string percentEncoded(std::string_view text, bool query) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            result += '%';
            result += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
            result += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 2])));
            i += 2;
        } else if (isKept(c, query)) {
            result += c;
        } else {
            const auto u = static_cast<unsigned char>(c);
            result += '%';
            result += kDigits[u >> 4];
            result += kDigits[u & 0x0f];
        }
    }
    return result;
}

bool hasWhiteSpaceOrControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

bool isLowercaseToken(const std::string& text) {
    return !text.empty() && !hasWhiteSpaceOrControl(text) && asciiLowercased(text) == text;
}

}  // namespace

std::optional<std::string> EgressDestinationFingerprint::canonicalEndpoint(std::string_view url) {
    if (url.find('#') != std::string_view::npos) {
        return std::nullopt;  // a fragment
    }
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string scheme = asciiLowercased(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    const std::size_t authorityStart = schemeEnd + 3;
    std::size_t authorityEnd = url.find_first_of("/?", authorityStart);
    if (authorityEnd == std::string_view::npos) {
        authorityEnd = url.size();
    }
    const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (hasWhiteSpaceOrControl(url.substr(0, authorityEnd))) {
        return std::nullopt;
    }
    if (authority.find('@') != std::string_view::npos) {
        return std::nullopt;  // a user or a password
    }

    std::string host;
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = asciiLowercased(authority.substr(1, close - 1));
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            portText = rest.substr(1);
        }
        if (host.empty() || host.find_first_not_of("0123456789abcdef:.") != std::string::npos) {
            return std::nullopt;
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        host = asciiLowercased(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
        }
        if (host.empty() || host.find_first_of("[]%:") != std::string::npos) {
            return std::nullopt;
        }
    }

    std::uint32_t port = scheme == "https" ? 443 : 80;
    const bool hasPortSeparator = authority.front() == '[' ? authority.find("]:") != std::string_view::npos
                                                           : authority.find(':') != std::string_view::npos;
    if (hasPortSeparator) {
        if (portText.empty() || portText.size() > 5 ||
            portText.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        port = static_cast<std::uint32_t>(std::stoul(std::string(portText)));
        if (port > 65535) {
            return std::nullopt;
        }
    }
    const bool loopbackName = host == "localhost" || host == "127.0.0.1" || host == "::1";
    if (scheme == "http" && !loopbackName) {
        return std::nullopt;
    }

    const std::string_view rest = url.substr(authorityEnd);
    const std::size_t queryStart = rest.find('?');
    const std::string_view path = rest.substr(0, queryStart);
    std::string result = scheme + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                         std::to_string(port) + (path.empty() ? std::string("/") : percentEncoded(path, false));
    if (queryStart != std::string_view::npos) {
        result += "?" + percentEncoded(rest.substr(queryStart + 1), true);
    }
    return result;
}

bool EgressDestinationFingerprint::isWellFormedAndCurrent() const {
    if (schemaVersion != currentSchemaVersion || !isLowercaseToken(providerID) || !isLowercaseToken(wireFormat)) {
        return false;
    }
    const auto canonical = canonicalEndpoint(endpoint);
    return canonical && *canonical == endpoint;
}

}  // namespace tandrel
