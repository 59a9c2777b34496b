#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tandrel {

// The byte-exact JSON text the system stores and hashes: objects with their keys in sorted byte
// order, no white space between tokens, "/" written as "\/", control characters escaped, every
// other character as plain UTF-8. Throws nlohmann::json::type_error for text that is not UTF-8.
std::string canonicalJSON(const nlohmann::json& value);

// Appends `text` as a JSON string literal with the escaping rules above.
void appendCanonicalJSONString(std::string& out, const std::string& text);

}  // namespace tandrel
