#include "TandrelCore/Foundation/URL.hpp"

#include <utility>

namespace tandrel {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Unreserved, sub-delimiter and the general delimiters allowed outside an IP literal.
bool isURICharacter(char c) {
    static constexpr std::string_view kOthers = "-._~!$&'()*+,;=:/?@";
    return isAlpha(c) || isDigit(c) || kOthers.find(c) != std::string_view::npos;
}

// The length of a valid scheme before the first ":" of the first path segment, 0 for none, or
// absent when that segment has a ":" but no valid scheme before it (not a URI reference).
std::optional<std::size_t> schemeLength(std::string_view text) {
    const std::size_t end = text.find_first_of(":/?#");
    if (end == std::string_view::npos || text[end] != ':') {
        return 0;
    }
    if (end == 0 || !isAlpha(text[0])) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < end; ++i) {
        const char c = text[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    return end;
}

// Characters, percent escapes, at most one "#", and "[" "]" only inside an authority.
bool hasValidCharacters(std::string_view text, std::size_t schemeLength) {
    std::size_t position = schemeLength == 0 ? 0 : schemeLength + 1;
    std::size_t authorityEnd = position;
    if (text.substr(position, 2) == "//") {
        authorityEnd = text.find_first_of("/?#", position + 2);
        if (authorityEnd == std::string_view::npos) {
            authorityEnd = text.size();
        }
    }
    bool inFragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (c == '#') {
            if (inFragment) {
                return false;
            }
            inFragment = true;
        } else if (c == '[' || c == ']') {
            if (i < position || i >= authorityEnd) {
                return false;
            }
        } else if (!isURICharacter(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const std::optional<std::size_t> length = schemeLength(text);
    if (!length || !hasValidCharacters(text, *length)) {
        return std::nullopt;
    }
    return URL(std::string(text), *length);
}

std::optional<std::string> URL::scheme() const {
    if (schemeLength_ == 0) {
        return std::nullopt;
    }
    return text_.substr(0, schemeLength_);
}

namespace {

// The authority after "//" (user information removed), or none.
std::optional<std::string_view> authorityOf(std::string_view text, std::size_t schemeLength) {
    const std::size_t start = schemeLength == 0 ? 0 : schemeLength + 1;
    if (text.substr(start, 2) != "//") {
        return std::nullopt;
    }
    std::string_view authority = text.substr(start + 2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    return authority;
}

// The authority split into host and the text after its port colon (none without a colon).
std::pair<std::string_view, std::optional<std::string_view>> hostAndPort(std::string_view authority) {
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return {authority.substr(1), std::nullopt};
        }
        const std::string_view rest = authority.substr(close + 1);
        return {authority.substr(1, close - 1),
                rest.empty() || rest.front() != ':' ? std::nullopt : std::optional(rest.substr(1))};
    }
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos) {
        return {authority, std::nullopt};
    }
    return {authority.substr(0, colon), authority.substr(colon + 1)};
}

}  // namespace

std::optional<std::string> URL::host() const {
    const auto authority = authorityOf(text_, schemeLength_);
    if (!authority) {
        return std::nullopt;
    }
    return std::string(hostAndPort(*authority).first);
}

std::optional<int> URL::port() const {
    const auto authority = authorityOf(text_, schemeLength_);
    if (!authority) {
        return std::nullopt;
    }
    const auto digits = hostAndPort(*authority).second;
    if (!digits || digits->empty() || digits->size() > 5) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : *digits) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value > 65535) {
        return std::nullopt;
    }
    return value;
}

}  // namespace tandrel
