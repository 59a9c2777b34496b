#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// A web address or other URI reference (RFC 3986), kept as the text it was made from. Made only
// from text that is a well-formed URI reference, so it never holds white space, control characters
// or a zero byte; a relative reference has no scheme.
class URL {
public:
    // Absent when `text` is empty or not a well-formed URI reference.
    static std::optional<URL> fromString(std::string_view text);

    const std::string& absoluteString() const noexcept { return text_; }
    // The scheme before the first ":", absent for a relative reference.
    std::optional<std::string> scheme() const;
    // The host of an address with an authority ("scheme://host..."), as written, without the
    // brackets of an IP literal; absent without an authority, and empty for "scheme:///path".
    std::optional<std::string> host() const;
    // The explicit port of the authority; absent when there is none or it is not a number up to 65535.
    std::optional<int> port() const;

    bool operator==(const URL&) const = default;

private:
    explicit URL(std::string text, std::size_t schemeLength) : text_(std::move(text)), schemeLength_(schemeLength) {}
    std::string text_;
    std::size_t schemeLength_;
};

}  // namespace tandrel
