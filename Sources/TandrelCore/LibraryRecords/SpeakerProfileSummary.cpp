#include "TandrelCore/LibraryRecords/SpeakerProfileSummary.hpp"

#include "TandrelCore/Foundation/JSONFields.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using json_fields::optional;
using json_fields::putOptional;
using json_fields::required;

}  // namespace

OrderedJson toJSON(const SpeakerProfileSummary& summary) {
    OrderedJson json = OrderedJson::object();
    json["id"] = summary.id;
    putOptional(json, "name", summary.name);
    json["isOwner"] = summary.isOwner;
    json["durationSeconds"] = summary.durationSeconds;
    json["updateCount"] = summary.updateCount;
    json["source"] = summary.source;
    json["updatedAt"] = summary.updatedAt;
    putOptional(json, "aliasOrdinal", summary.aliasOrdinal);
    return json;
}

SpeakerProfileSummary speakerProfileSummaryFromJSON(const Json& json) {
    return {
        required<std::string>(json, "id"),
        optional<std::string>(json, "name"),
        required<bool>(json, "isOwner"),
        required<double>(json, "durationSeconds"),
        required<std::int32_t>(json, "updateCount"),
        required<std::string>(json, "source"),
        required<std::string>(json, "updatedAt"),
        optional<std::int64_t>(json, "aliasOrdinal"),
    };
}

}  // namespace tandrel
