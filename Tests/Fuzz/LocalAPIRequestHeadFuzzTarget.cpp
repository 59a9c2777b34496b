// The local API's intake of a request head: request line, target (path and query), headers,
// Content-Length, Host/Origin and the bearer token. The decoded target re-encodes to one that
// decodes to the same path and query items.
#include <cctype>
#include <cstdint>
#include <string>

#include "Fuzz/Support/FuzzInput.hpp"
#include "TandrelApp/LocalAPI/LocalAPIRequestParsing.hpp"
#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"

namespace {

std::string percentEncodedForTarget(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        if (std::isalnum(value) || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/') {
            encoded += byte;
        } else {
            encoded += '%';
            encoded += digits[value >> 4];
            encoded += digits[value & 0xF];
        }
    }
    return encoded;
}

std::string reencodedTarget(const tandrel::LocalAPIParsedHead& head) {
    std::string target = percentEncodedForTarget(head.path);
    for (std::size_t index = 0; index < head.query.size(); ++index) {
        target += index == 0 ? "?" : "&";
        target += percentEncodedForTarget(head.query[index].first);
        if (head.query[index].second) {
            target += "=" + percentEncodedForTarget(*head.query[index].second);
        }
    }
    return target;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tandrel;
    const std::string_view head = fuzz::textOf(data, size);
    fuzz::require(LocalAPIServer::contentLength(head) >= 0, "a declared body length is never negative");
    LocalAPIServer::requestPath(head);
    const std::optional<LocalAPIParsedHead> parsed = parseLocalAPIHead(head);
    if (!parsed) {
        return 0;
    }
    for (const char character : parsed->method) {
        fuzz::require(!std::islower(static_cast<unsigned char>(character)), "the method is upper-cased");
    }
    for (const auto& [name, value] : parsed->headers) {
        for (const char character : name) {
            fuzz::require(!std::isupper(static_cast<unsigned char>(character)), "header names are lower-cased");
        }
    }
    localAPIRequestOriginRefusal(parsed->headers, 8737);
    fuzz::require(!LocalAPIServer::isAuthorized(parsed->headers, ""), "an empty token admits nobody");
    LocalAPIServer::isAuthorized(parsed->headers, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFG");
    LocalAPIServer::intValue(parsed->query, "limit", 50, 500);
    LocalAPIServer::nonNegativeIntValue(parsed->query, "offset");
    if (isValidLocalAPIRequestText(*parsed)) {
        const LocalAPIParsedTarget again = parseLocalAPITarget(reencodedTarget(*parsed));
        fuzz::require(again.path == parsed->path, "a re-encoded path decodes to the same path");
        fuzz::require(again.query == parsed->query, "re-encoded query items decode to the same items");
    }
    return 0;
}
