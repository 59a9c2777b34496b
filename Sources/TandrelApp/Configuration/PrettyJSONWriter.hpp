#pragma once

#include <string>

#include "TandrelApp/Configuration/JSONCoding.hpp"

namespace tandrel {

// The settings files' JSON text: two-space indentation, `"key" : value`, keys in byte order,
// "/" written as "\/", empty containers as an opening and closing bracket around an empty line,
// numbers in their shortest round-trip form (a whole double without a fraction), no final line feed.
// Throws CocoaError::coderInvalidValue for a number that JSON cannot hold (NaN, infinity).
std::string prettyPrintedSortedJSON(const Json& value);

}  // namespace tandrel
