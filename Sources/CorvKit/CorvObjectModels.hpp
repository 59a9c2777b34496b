#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "CorvKit/CorvJSONCoding.hpp"
#include "CorvKit/CorvJSONValue.hpp"
#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

// The bodies of object creation, object queries and modification batches.
namespace tandrel {

struct CorvObjectNav {
    static constexpr std::int64_t itemType = 1;
    static constexpr std::int64_t folderType = 2;

    std::optional<std::int64_t> type;
    std::optional<std::string> parentId;
    std::optional<std::string> pos;

    nlohmann::json toJSON() const;
    bool operator==(const CorvObjectNav&) const = default;
};

struct CorvObjectCreateRequest {
    std::vector<std::string> types;
    // Keyed by type id, each inner map by property id.
    std::optional<std::map<std::string, CorvJSONValue::Object>> initialProperties;
    std::optional<CorvObjectNav> nav;

    nlohmann::json toJSON() const;
    bool operator==(const CorvObjectCreateRequest&) const = default;
};

struct CorvObjectCreateResponse {
    std::string objectId;
    static CorvObjectCreateResponse fromJSON(const CorvJSONObjectReader& reader);
};

struct CorvQueryRequest {
    std::optional<CorvJSONValue::Object> filter;
    std::optional<std::vector<std::string>> sort;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> offset;
    std::optional<bool> includeTotal;

    nlohmann::json toJSON() const;
    bool operator==(const CorvQueryRequest&) const = default;
};

struct CorvQueryResponse {
    // A missing or null "records" reads as none.
    std::vector<CorvJSONValue> records;
    std::optional<std::int64_t> total;
    std::optional<bool> hasNext;

    static CorvQueryResponse fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvQueryResponse&) const = default;
};

enum class CorvModifyOpType { set, unset, increment, addToSet, pull };

template <>
struct RawValueCases<CorvModifyOpType> {
    static constexpr RawValueTable<CorvModifyOpType, 5> table{{
        {CorvModifyOpType::set, "$set"},
        {CorvModifyOpType::unset, "$unset"},
        {CorvModifyOpType::increment, "$inc"},
        {CorvModifyOpType::addToSet, "$addToSet"},
        {CorvModifyOpType::pull, "$pull"},
    }};
};

struct CorvModifyOp {
    CorvModifyOpType type = CorvModifyOpType::set;
    std::string path;
    // Left out when absent; the JSON null is written as null.
    std::optional<CorvJSONValue> value;

    nlohmann::json toJSON() const;
    bool operator==(const CorvModifyOp&) const = default;
};

struct CorvRecordModify {
    std::optional<std::string> id;
    std::optional<bool> upsert;
    std::vector<CorvModifyOp> ops;

    nlohmann::json toJSON() const;
    bool operator==(const CorvRecordModify&) const = default;
};

struct CorvModifyRequest {
    std::optional<std::string> objectId;
    std::optional<std::string> dataset;
    std::optional<std::string> scope;
    std::vector<CorvRecordModify> records;
    std::optional<std::vector<std::string>> traceIds;

    nlohmann::json toJSON() const;
    bool operator==(const CorvModifyRequest&) const = default;
};

struct CorvModifyResult {
    struct Rejection {
        std::optional<std::int64_t> recordIndex;
        std::optional<std::string> recordId;
        std::optional<std::int64_t> opIndex;
        std::optional<std::string> reason;

        static Rejection fromJSON(const CorvJSONObjectReader& reader);
        bool operator==(const Rejection&) const = default;
    };

    std::optional<std::string> versionId;
    std::optional<std::string> changeId;
    std::optional<std::vector<std::string>> recordIds;
    // Absent and empty stay distinct.
    std::optional<std::vector<Rejection>> rejections;

    static CorvModifyResult fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvModifyResult&) const = default;
};

}  // namespace tandrel
