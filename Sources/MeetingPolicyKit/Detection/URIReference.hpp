#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// A URI reference split by the generic syntax of RFC 3986. Parsing is strict: any character
// the grammar does not allow (a space, a non-ASCII byte, a lone "%") rejects the text.
struct URIReference {
    std::optional<std::string> scheme;
    std::optional<std::string> host;  // present when the reference has an authority; may be empty
    std::string path;                 // as written, percent escapes kept
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static std::optional<URIReference> parse(std::string_view text);
};

// `text` with its percent escapes resolved; none when an escape is malformed.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace tandrel
