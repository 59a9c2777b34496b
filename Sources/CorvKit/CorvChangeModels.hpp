#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvKit/CorvJSONCoding.hpp"
#include "CorvKit/CorvJSONValue.hpp"

// The change batches of a subscription's "changes" event, handed over as received.
namespace tandrel {

struct CorvChangedRecord {
    std::optional<std::string> id;
    // A JSON null reads as absent, not as a null value.
    std::optional<CorvJSONValue> doc;
    std::optional<CorvJSONValue> ops;

    static CorvChangedRecord fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvChangedRecord&) const = default;
};

struct CorvRemovedRecord {
    static constexpr std::string_view reasonDeleted = "deleted";
    static constexpr std::string_view reasonFilteredOut = "filtered-out";
    static constexpr std::string_view reasonDisplaced = "displaced";

    std::string id;
    std::optional<std::string> reason;

    bool isDeleted() const { return reason == reasonDeleted; }

    static CorvRemovedRecord fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvRemovedRecord&) const = default;
};

struct CorvChangeBatch {
    std::optional<std::string> versionId;
    std::vector<CorvChangedRecord> added;
    std::vector<CorvChangedRecord> updated;
    std::vector<CorvRemovedRecord> removed;

    static CorvChangeBatch fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvChangeBatch&) const = default;
};

}  // namespace tandrel
