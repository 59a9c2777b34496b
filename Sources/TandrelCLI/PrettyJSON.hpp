#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tandrel {

// The tool's JSON text: two spaces of indentation per level, one member or element per line,
// " : " between a key and its value, keys in sorted byte order, "/" written as "\/", non-ASCII
// text as UTF-8, empty arrays and objects as "[]" and "{}". Whole-valued doubles print without a
// fraction ("60"), others in their shortest round-trip form. Throws JSONOutputError for a
// non-finite number or text that is not UTF-8.
std::string prettyJSON(const nlohmann::json& value);

}  // namespace tandrel
