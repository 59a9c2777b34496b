#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

// Field access for the JSON forms of the library's records. Decoding failures throw
// nlohmann::json::exception naming the key.
namespace tandrel::json_fields {

// A required key: missing, null or of the wrong type fails the decoding.
template <typename T>
T required(const nlohmann::json& json, const char* key) {
    return json.at(key).get<T>();
}

// An optional key: missing or null gives no value; a wrong type fails the decoding.
template <typename T>
std::optional<T> optional(const nlohmann::json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) {
        return std::nullopt;
    }
    return found->get<T>();
}

// A required key holding one of the raw values of `Enum`; any other text fails the decoding.
template <typename Enum>
Enum requiredCase(const nlohmann::json& json, const char* key) {
    const std::optional<Enum> value = fromRawValue<Enum>(required<std::string>(json, key));
    if (!value) {
        throw nlohmann::json::other_error::create(501, std::string("invalid raw value for key '") + key + "'", &json);
    }
    return *value;
}

// Writes `value` under `key` only when it is present.
void putOptional(nlohmann::ordered_json& json, const char* key, const auto& value) {
    if (value) {
        json[key] = *value;
    }
}

}  // namespace tandrel::json_fields
