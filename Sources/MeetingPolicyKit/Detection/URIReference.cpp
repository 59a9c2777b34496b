#include "MeetingPolicyKit/Detection/URIReference.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace tandrel {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return c != '\0' && std::strchr("!$&'()*+,;=", c) != nullptr; }

int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Whether a "%" and two hexadecimal digits start at `index`.
bool isPercentEscape(std::string_view text, std::size_t index) {
    return index + 2 < text.size() && text[index] == '%' && isHexDigit(text[index + 1]) && isHexDigit(text[index + 2]);
}

// Whether every character of `text` is unreserved, a sub-delimiter, one of `extra`, or part of
// a well-formed percent escape.
bool consistsOf(std::string_view text, std::string_view extra) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (c == '%') {
            if (!isPercentEscape(text, index)) {
                return false;
            }
            index += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool isScheme(std::string_view text) {
    return !text.empty() && isAlpha(text.front()) && std::all_of(text.begin(), text.end(), [](char c) {
        return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
    });
}

// IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isIPvFuture(std::string_view text) {
    if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) {
        return false;
    }
    const auto dot = text.find('.', 1);
    if (dot == std::string_view::npos || dot == 1 || dot + 1 == text.size()) {
        return false;
    }
    const auto version = text.substr(1, dot - 1);
    const auto address = text.substr(dot + 1);
    return std::all_of(version.begin(), version.end(), isHexDigit) &&
           std::all_of(address.begin(), address.end(),
                       [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; });
}

bool isIPv6Address(std::string_view text) {
    const std::string address(text);
    in6_addr parsed{};
    return std::all_of(address.begin(), address.end(), [](char c) { return isHexDigit(c) || c == ':' || c == '.'; }) &&
           inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// authority = [ userinfo "@" ] host [ ":" port ]; returns the host text.
std::optional<std::string> parseAuthority(std::string_view authority) {
    const auto at = authority.find('@');
    if (at != std::string_view::npos) {
        if (!consistsOf(authority.substr(0, at), ":")) {
            return std::nullopt;
        }
        authority.remove_prefix(at + 1);
    }
    std::string_view host;
    std::string_view rest;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        const auto literal = authority.substr(1, close - 1);
        if (!isIPv6Address(literal) && !isIPvFuture(literal)) {
            return std::nullopt;
        }
        host = literal;
        rest = authority.substr(close + 1);
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        if (!consistsOf(host, "")) {
            return std::nullopt;
        }
    }
    if (!rest.empty()) {
        const auto port = rest.substr(1);
        if (rest.front() != ':' || !std::all_of(port.begin(), port.end(), isDigit)) {
            return std::nullopt;
        }
    }
    return std::string(host);
}

}  // namespace

std::optional<URIReference> URIReference::parse(std::string_view text) {
    URIReference reference;
    constexpr std::string_view pathCharacters = ":@/";
    constexpr std::string_view queryCharacters = ":@/?";

    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        const auto fragment = text.substr(hash + 1);
        if (!consistsOf(fragment, queryCharacters)) {
            return std::nullopt;
        }
        reference.fragment = std::string(fragment);
        text = text.substr(0, hash);
    }
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        const auto query = text.substr(question + 1);
        if (!consistsOf(query, queryCharacters)) {
            return std::nullopt;
        }
        reference.query = std::string(query);
        text = text.substr(0, question);
    }
    // A colon before the first slash ends a scheme; a relative reference may not have one there.
    const auto colon = text.find(':');
    if (colon != std::string_view::npos && colon < text.find('/')) {
        const auto scheme = text.substr(0, colon);
        if (!isScheme(scheme)) {
            return std::nullopt;
        }
        reference.scheme = std::string(scheme);
        text.remove_prefix(colon + 1);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const auto slash = text.find('/');
        reference.host = parseAuthority(text.substr(0, slash));
        if (!reference.host) {
            return std::nullopt;
        }
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    if (!consistsOf(text, pathCharacters)) {
        return std::nullopt;
    }
    reference.path = std::string(text);
    return reference;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            decoded.push_back(text[index]);
            continue;
        }
        if (!isPercentEscape(text, index)) {
            return std::nullopt;
        }
        decoded.push_back(static_cast<char>(hexValue(text[index + 1]) * 16 + hexValue(text[index + 2])));
        index += 2;
    }
    return decoded;
}

}  // namespace tandrel
