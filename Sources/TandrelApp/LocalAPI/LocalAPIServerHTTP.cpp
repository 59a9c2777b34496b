// Framing, head parsing, the bearer check and the query readers of the local API.
#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>

#include "MeetingPolicyKit/Detection/URIReference.hpp"
#include "TandrelCore/Foundation/CanonicalJSON.hpp"
#include "TandrelApp/LocalAPI/LocalAPIRequestParsing.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

std::string_view reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 421: return "Misdirected Request";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !piece.empty()) {
            pieces.push_back(piece);
        }
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + separator.size();
    }
}

// A decimal integer with an optional leading "+" or "-", nothing else.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> queryInteger(const LocalAPIQueryItems& query, std::string_view name) {
    for (const auto& [itemName, value] : query) {
        if (itemName == name) {
            return value ? parseDecimal(*value) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> parseLocalAPIInteger(std::string_view text) { return parseDecimal(text); }

std::string LocalAPIServer::httpResponse(int status, std::string_view contentType, std::string_view body,
                                         const LocalAPIHeaders& extraHeaders) {
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonPhrase(status)) + "\r\n";
    bytes += "Content-Type: " + std::string(contentType) + "; charset=utf-8\r\n";
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& [name, value] : extraHeaders) {
        bytes += name + ": " + value + "\r\n";
    }
    bytes += "Connection: close\r\n\r\n";
    bytes += body;
    return bytes;
}

std::string LocalAPIServer::jsonResponse(int status, const std::map<std::string, std::string>& object) {
    std::string body;
    try {
        body = canonicalJSON(nlohmann::json(object));
    } catch (const nlohmann::json::exception&) {
        body = "{}";
    }
    return httpResponse(status, "application/json", body);
}

std::string LocalAPIServer::errorResponse(int status, const std::string& message) {
    return jsonResponse(status, {{"error", message}});
}

const std::string& LocalAPIServer::databaseUnavailableResponse() {
    static const std::string bytes = jsonResponse(503, {{"error", "database unavailable"}, {"reason", "database_unavailable"}});
    return bytes;
}

std::string LocalAPIServer::encodedResponse(const nlohmann::json& value, int status, const LocalAPIHeaders& extraHeaders) {
    return httpResponse(status, "application/json", canonicalJSON(value), extraHeaders);
}

LocalAPIParsedTarget parseLocalAPITarget(std::string_view target) {
    // A request's target is a path and a query, so leading slashes are its path's own: read as a
    // URI reference, "//x/v1/meetings" would name the host "x" and the path "/v1/meetings".
    const std::size_t leadingSlashes = std::min(target.find_first_not_of('/'), target.size());
    const std::size_t keptSlashes = leadingSlashes > 1 ? leadingSlashes - 1 : 0;
    const std::optional<URIReference> reference = URIReference::parse(target.substr(keptSlashes));
    if (!reference) {
        return {std::string(target), {}};
    }
    LocalAPIParsedTarget parsed;
    parsed.path = std::string(keptSlashes, '/') + percentDecoded(reference->path).value_or(reference->path);
    if (reference->query) {
        for (const std::string_view item : split(*reference->query, "&", false)) {
            const std::size_t equals = item.find('=');
            const std::string_view rawName = item.substr(0, equals);
            std::string name = percentDecoded(rawName).value_or(std::string(rawName));
            std::optional<std::string> value;
            if (equals != std::string_view::npos) {
                const std::string_view rawValue = item.substr(equals + 1);
                value = percentDecoded(rawValue).value_or(std::string(rawValue));
            }
            parsed.query.emplace_back(std::move(name), std::move(value));
        }
    }
    return parsed;
}

std::optional<LocalAPIParsedHead> parseLocalAPIHead(std::string_view head) {
    const std::vector<std::string_view> lines = split(head, "\r\n", true);
    if (lines.empty()) {
        return std::nullopt;
    }
    const std::vector<std::string_view> words = split(lines.front(), " ", false);
    if (words.size() < 2) {
        return std::nullopt;
    }
    LocalAPIParsedHead parsed;
    parsed.method = std::string(words[0]);
    for (char& character : parsed.method) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    LocalAPIParsedTarget target = parseLocalAPITarget(words[1]);
    parsed.path = std::move(target.path);
    parsed.query = std::move(target.query);
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::size_t colon = lines[index].find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        parsed.headers[asciiLowercased(trimmedWhitespace(lines[index].substr(0, colon)))] =
            trimmedWhitespace(lines[index].substr(colon + 1));
    }
    return parsed;
}

std::optional<std::string> localAPIRequestOriginRefusal(const std::map<std::string, std::string>& headers,
                                                        std::uint16_t port) {
    // The names under which this machine's own clients reach the port. Anything else is a page
    // that had some other name resolve to 127.0.0.1 (DNS rebinding), or a page of another origin.
    const std::string suffix = ":" + std::to_string(port);
    const auto isOwnAuthority = [&](std::string_view authority) {
        const std::string lowered = asciiLowercased(authority);
        return lowered == "127.0.0.1" + suffix || lowered == "localhost" + suffix || lowered == "[::1]" + suffix;
    };
    const auto host = headers.find("host");
    if (host == headers.end() || !isOwnAuthority(host->second)) {
        return LocalAPIServer::jsonResponse(421, {{"error", "unknown host"}});
    }
    const auto origin = headers.find("origin");
    if (origin != headers.end() &&
        !(asciiLowercased(origin->second).starts_with("http://") && isOwnAuthority(std::string_view(origin->second).substr(7)))) {
        return LocalAPIServer::jsonResponse(403, {{"error", "origin not allowed"}});
    }
    return std::nullopt;
}

bool isValidLocalAPIRequestText(const LocalAPIParsedHead& head) {
    if (!isValidUTF8(head.path)) {
        return false;
    }
    return std::all_of(head.query.begin(), head.query.end(), [](const auto& item) {
        return isValidUTF8(item.first) && (!item.second || isValidUTF8(*item.second));
    });
}

std::string LocalAPIServer::requestPath(std::string_view head) {
    const std::vector<std::string_view> lines = split(head, "\r\n", true);
    if (lines.empty()) {
        return "";
    }
    const std::vector<std::string_view> words = split(lines.front(), " ", false);
    if (words.size() < 2) {
        return "";
    }
    return parseLocalAPITarget(words[1]).path;
}

std::int64_t LocalAPIServer::contentLength(std::string_view head) {
    for (const std::string_view line : split(head, "\r\n", false)) {
        const std::size_t colon = line.find(':');
        if (asciiLowercased(trimmedWhitespace(line.substr(0, colon))) != "content-length") {
            continue;
        }
        if (colon == std::string_view::npos) {
            return 0;
        }
        const std::optional<std::int64_t> value = parseDecimal(trimmedWhitespace(line.substr(colon + 1)));
        return value && *value > 0 ? *value : 0;
    }
    return 0;
}

bool LocalAPIServer::isAuthorized(const std::map<std::string, std::string>& headers, std::string_view expectedToken) {
    if (expectedToken.empty() || headers.empty()) {
        return false;
    }
    const auto authorization = headers.find("authorization");
    if (authorization == headers.end()) {
        return false;
    }
    const std::string& value = authorization->second;
    if (asciiLowercased(value.substr(0, 7)) != "bearer ") {
        return false;
    }
    const std::string candidate = trimmedWhitespace(std::string_view(value).substr(7));
    if (candidate.size() != expectedToken.size()) {
        return false;
    }
    // Every byte pair is compared, so the time taken says nothing about where they differ.
    unsigned char difference = 0;
    for (std::size_t index = 0; index < candidate.size(); ++index) {
        difference |= static_cast<unsigned char>(candidate[index]) ^ static_cast<unsigned char>(expectedToken[index]);
    }
    return difference == 0;
}

std::int64_t LocalAPIServer::intValue(const LocalAPIQueryItems& query, std::string_view name, std::int64_t defaultValue,
                                      std::int64_t maximum) {
    const std::optional<std::int64_t> value = queryInteger(query, name);
    if (!value) {
        return defaultValue;
    }
    return std::min(std::max<std::int64_t>(*value, 1), maximum);
}

std::int64_t LocalAPIServer::nonNegativeIntValue(const LocalAPIQueryItems& query, std::string_view name) {
    const std::optional<std::int64_t> value = queryInteger(query, name);
    return value && *value > 0 ? *value : 0;
}

std::optional<std::int64_t> LocalAPIServer::int64Value(const LocalAPIQueryItems& query, std::string_view name) {
    return queryInteger(query, name);
}

}  // namespace tandrel
