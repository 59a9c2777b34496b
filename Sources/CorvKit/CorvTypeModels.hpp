#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CorvKit/CorvJSONCoding.hpp"
#include "CorvKit/CorvJSONValue.hpp"

// The bodies exchanged about object types, property definitions and property values. Keys, kinds,
// formats and scopes are the server's; the client carries them unchanged.
namespace tandrel {

using CorvStringMap = std::map<std::string, std::string>;

struct CorvTypeInfo {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> xKey;
    std::optional<bool> builtIn;
    std::optional<std::string> iconCid;

    bool isBuiltIn() const { return builtIn.value_or(false); }

    static CorvTypeInfo fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvTypeInfo&) const = default;
};

struct CorvTypesListResponse {
    std::optional<std::vector<CorvTypeInfo>> types;
    static CorvTypesListResponse fromJSON(const CorvJSONObjectReader& reader);
};

struct CorvTypeCreateRequest {
    std::string xKey;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> iconCid;

    nlohmann::json toJSON() const;
    bool operator==(const CorvTypeCreateRequest&) const = default;
};

struct CorvTypeCreateResponse {
    std::string typeId;
    static CorvTypeCreateResponse fromJSON(const CorvJSONObjectReader& reader);
};

struct CorvPropertyOption {
    std::optional<std::string> name;
    std::optional<std::string> color;
    // A string, never a number.
    std::optional<std::string> pos;
    std::optional<CorvStringMap> meta;

    static CorvPropertyOption fromJSON(const CorvJSONObjectReader& reader);
    nlohmann::json toJSON() const;
    bool operator==(const CorvPropertyOption&) const = default;
};

struct CorvPropertyFormat {
    std::optional<std::string> type;
    std::optional<std::string> ui;
    std::optional<CorvJSONValue> filter;
    std::optional<std::map<std::string, CorvPropertyOption>> options;
    std::optional<CorvStringMap> meta;

    static CorvPropertyFormat fromJSON(const CorvJSONObjectReader& reader);
    nlohmann::json toJSON() const;
    bool operator==(const CorvPropertyFormat&) const = default;
};

struct CorvPropertyDef {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> xKey;
    std::optional<std::string> xKind;
    std::optional<std::string> kind;
    std::optional<std::string> scope;
    std::optional<CorvStringMap> meta;
    std::optional<CorvPropertyFormat> format;
    std::optional<std::vector<std::string>> required;

    static CorvPropertyDef fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvPropertyDef&) const = default;
};

struct CorvPropertiesListResponse {
    std::optional<std::vector<CorvPropertyDef>> properties;
    static CorvPropertiesListResponse fromJSON(const CorvJSONObjectReader& reader);
};

struct CorvPropertyCreateRequest {
    std::optional<std::string> name;
    std::optional<std::string> xKey;
    std::optional<std::string> kind;
    std::optional<std::string> scope;
    std::optional<CorvStringMap> meta;
    std::optional<CorvPropertyFormat> format;

    nlohmann::json toJSON() const;
    bool operator==(const CorvPropertyCreateRequest&) const = default;
};

struct CorvPropertyCreateResponse {
    std::string propId;
    static CorvPropertyCreateResponse fromJSON(const CorvJSONObjectReader& reader);
};

struct CorvPropertyPatchRequest {
    // A value that is the JSON null is written as null.
    std::optional<CorvJSONValue::Object> set;
    std::optional<std::vector<std::string>> unset;

    nlohmann::json toJSON() const;
    bool operator==(const CorvPropertyPatchRequest&) const = default;
};

struct CorvPropertiesGetResponse {
    std::optional<CorvJSONValue> record;
    static CorvPropertiesGetResponse fromJSON(const CorvJSONObjectReader& reader);
};

struct CorvPropertiesSetRequest {
    // Keyed by property id; always written, an empty map as {}.
    CorvJSONValue::Object patch;
    nlohmann::json toJSON() const;
};

}  // namespace tandrel
