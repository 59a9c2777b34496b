#include "TandrelCore/LibraryRecords/SpeakerProfileRecord.hpp"

#include "TandrelCore/Foundation/JSONFields.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using json_fields::optional;
using json_fields::putOptional;
using json_fields::required;

}  // namespace

OrderedJson toJSON(const SpeakerProfileRecord& record) {
    OrderedJson json = OrderedJson::object();
    json["id"] = record.id;
    putOptional(json, "name", record.name);
    json["isOwner"] = record.isOwner;
    json["embeddingBase64"] = record.embeddingBase64;
    json["embeddingDim"] = record.embeddingDim;
    json["durationSeconds"] = record.durationSeconds;
    json["updateCount"] = record.updateCount;
    json["source"] = record.source;
    json["createdAt"] = record.createdAt;
    json["updatedAt"] = record.updatedAt;
    putOptional(json, "aliasOrdinal", record.aliasOrdinal);
    return json;
}

SpeakerProfileRecord speakerProfileRecordFromJSON(const Json& json) {
    return {
        required<std::string>(json, "id"),
        optional<std::string>(json, "name"),
        required<bool>(json, "isOwner"),
        required<std::string>(json, "embeddingBase64"),
        required<std::int32_t>(json, "embeddingDim"),
        required<double>(json, "durationSeconds"),
        required<std::int32_t>(json, "updateCount"),
        required<std::string>(json, "source"),
        required<std::string>(json, "createdAt"),
        required<std::string>(json, "updatedAt"),
        optional<std::int64_t>(json, "aliasOrdinal"),
    };
}

}  // namespace tandrel
