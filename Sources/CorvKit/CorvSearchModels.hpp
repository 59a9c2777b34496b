#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CorvKit/CorvJSONCoding.hpp"
#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

// The bodies of a space search.
namespace tandrel {

enum class CorvSearchMode { hybrid, fts, vector };

template <>
struct RawValueCases<CorvSearchMode> {
    static constexpr RawValueTable<CorvSearchMode, 3> table{{
        {CorvSearchMode::hybrid, "hybrid"},
        {CorvSearchMode::fts, "fts"},
        {CorvSearchMode::vector, "vector"},
    }};
};

enum class CorvVectorStatus { used, unavailable, disabled, skipped };

template <>
struct RawValueCases<CorvVectorStatus> {
    static constexpr RawValueTable<CorvVectorStatus, 4> table{{
        {CorvVectorStatus::used, "used"},
        {CorvVectorStatus::unavailable, "unavailable"},
        {CorvVectorStatus::disabled, "disabled"},
        {CorvVectorStatus::skipped, "skipped"},
    }};
};

struct CorvSearchRequest {
    // Always written, also when empty.
    std::string query;
    std::optional<std::vector<std::string>> scopes;
    std::optional<std::int64_t> limit;
    std::optional<CorvSearchMode> mode;
    std::optional<std::vector<std::string>> require;
    std::optional<std::vector<std::string>> exclude;

    nlohmann::json toJSON() const;
    bool operator==(const CorvSearchRequest&) const = default;
};

struct CorvSearchHit {
    std::optional<std::string> scope;
    std::optional<std::string> objectId;
    std::optional<std::string> dataset;
    std::optional<std::string> recordId;
    std::optional<std::string> data;
    std::optional<double> score;

    static CorvSearchHit fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvSearchHit&) const = default;
};

struct CorvSearchResponse {
    std::vector<CorvSearchHit> hits;
    // Free text: the server may report a mode outside CorvSearchMode.
    std::optional<std::string> mode;
    // Absent also when the server sends a word outside CorvVectorStatus or no string at all.
    std::optional<CorvVectorStatus> vectorStatus;

    static CorvSearchResponse fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvSearchResponse&) const = default;
};

}  // namespace tandrel
