#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CorvKit/CorvJSONCoding.hpp"

// The bodies of an object's Markdown document.
namespace tandrel {

// The largest JSON body a Markdown write may carry; callers that split documents use it, the client
// refuses nothing.
namespace CorvMarkdownLimits {
inline constexpr std::size_t maxJSONBodyBytes = 1048576;
}

struct CorvMarkdownContent {
    std::string content;

    static CorvMarkdownContent fromJSON(const CorvJSONObjectReader& reader);
    nlohmann::json toJSON() const;
    bool operator==(const CorvMarkdownContent&) const = default;
};

struct CorvMarkdownEdit {
    std::string oldText;
    std::string newText;
    // Absent leaves one-or-every to the server.
    std::optional<bool> replaceAll;

    nlohmann::json toJSON() const;
    bool operator==(const CorvMarkdownEdit&) const = default;
};

struct CorvMarkdownEditRequest {
    std::vector<CorvMarkdownEdit> edits;
    nlohmann::json toJSON() const;
};

struct CorvMarkdownSetResult {
    std::vector<std::string> inserted;
    std::vector<std::string> updated;
    std::vector<std::string> deleted;
    std::int64_t unchanged = 0;

    static CorvMarkdownSetResult fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvMarkdownSetResult&) const = default;
};

}  // namespace tandrel
