#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tandrel::templatejson {

// How a text key of the template records reads.
struct TextField {
    bool isReadable;                   // false: the key holds a value that is neither text nor null
    std::optional<std::string> value;  // absent when the key is absent or null
};

inline TextField textField(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return {true, std::nullopt};
    }
    if (!found->is_string()) {
        return {false, std::nullopt};
    }
    return {true, found->get<std::string>()};
}

}  // namespace tandrel::templatejson
