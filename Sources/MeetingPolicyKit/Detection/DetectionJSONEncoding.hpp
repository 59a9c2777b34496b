#pragma once

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <string_view>

namespace tandrel {

// `value` as a JSON number; throws DetectionRecordEncodingError naming `key` when it is NaN or
// infinite, since JSON has no form for those.
nlohmann::json finiteJSONNumber(double value, std::string_view key);

// A set of enumeration values as a JSON array of their raw texts.
template <typename Enum>
nlohmann::json rawValueArray(const std::set<Enum>& values) {
    auto array = nlohmann::json::array();
    for (const Enum value : values) {
        array.push_back(std::string(rawValue(value)));
    }
    return array;
}

// Compact JSON text on one line; throws DetectionRecordEncodingError when a text is not valid UTF-8.
std::string compactDetectionJSONText(const nlohmann::json& value);

}  // namespace tandrel
