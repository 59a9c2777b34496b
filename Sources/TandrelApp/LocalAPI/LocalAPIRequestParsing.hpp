#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"

namespace tandrel {

// A request target split into its percent-decoded path and query items; a target that is not a
// URI reference is all path.
struct LocalAPIParsedTarget {
    std::string path;
    LocalAPIQueryItems query;
};

// The head of one request, held while it is dispatched: method upper-cased, headers keyed by
// lower-cased names (a later line replaces an earlier one).
struct LocalAPIParsedHead {
    std::string method;
    std::string path;
    LocalAPIQueryItems query;
    std::map<std::string, std::string> headers;
};

LocalAPIParsedTarget parseLocalAPITarget(std::string_view target);
// None when the request line has fewer than two words.
std::optional<LocalAPIParsedHead> parseLocalAPIHead(std::string_view head);
// The answer to a request this server does not serve whatever its route: 421 unless its Host is
// 127.0.0.1, localhost or [::1] with `port`, 403 when it carries an Origin other than those over
// http. None for a request that may be served.
std::optional<std::string> localAPIRequestOriginRefusal(const std::map<std::string, std::string>& headers,
                                                        std::uint16_t port);
// Whether the path and every query item's name and value are UTF-8 (after percent-decoding).
bool isValidLocalAPIRequestText(const LocalAPIParsedHead& head);
// A decimal integer with an optional leading "+" or "-" and nothing else.
std::optional<std::int64_t> parseLocalAPIInteger(std::string_view text);
// The value of the first query item of that name trimmed of white space and line breaks; a
// missing item or one without a value gives the empty text.
std::string localAPITrimmedQueryValue(const LocalAPIQueryItems& query, std::string_view name);
// The value slot of the first query item of that name; null when there is none.
const std::optional<std::string>* localAPIQueryItem(const LocalAPIQueryItems& query, std::string_view name);

}  // namespace tandrel
