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

}  // namespace tandrel
