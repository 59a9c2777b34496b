#pragma once

#include <string>
#include <string_view>

namespace tandrel {

// A table, column or index name for SQL text: in double quotes, inner double quotes doubled.
inline std::string quotedIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

// A LIKE pattern (used with ESCAPE '\') that matches texts containing `query` literally: backslash,
// "%" and "_" in the query are escaped with a backslash.
inline std::string likeContainsPattern(std::string_view query) {
    std::string pattern = "%";
    for (char c : query) {
        if (c == '\\' || c == '%' || c == '_') {
            pattern += '\\';
        }
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

}  // namespace tandrel
