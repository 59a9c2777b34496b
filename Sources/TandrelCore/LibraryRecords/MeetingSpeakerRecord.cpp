#include "TandrelCore/LibraryRecords/MeetingSpeakerRecord.hpp"

#include "TandrelCore/Foundation/JSONFields.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using json_fields::optional;
using json_fields::putOptional;
using json_fields::required;

}  // namespace

OrderedJson toJSON(const MeetingSpeakerRecord& record) {
    OrderedJson json = OrderedJson::object();
    json["meetingID"] = record.meetingID;
    json["clusterKey"] = record.clusterKey;
    json["displayLabel"] = record.displayLabel;
    putOptional(json, "profileID", record.profileID);
    putOptional(json, "similarity", record.similarity);
    json["speechSeconds"] = record.speechSeconds;
    putOptional(json, "embeddingBase64", record.embeddingBase64);
    putOptional(json, "suggestedName", record.suggestedName);
    putOptional(json, "suggestionSource", record.suggestionSource);
    return json;
}

MeetingSpeakerRecord meetingSpeakerRecordFromJSON(const Json& json) {
    return {
        required<std::int64_t>(json, "meetingID"),
        required<std::string>(json, "clusterKey"),
        required<std::string>(json, "displayLabel"),
        optional<std::string>(json, "profileID"),
        optional<double>(json, "similarity"),
        required<double>(json, "speechSeconds"),
        optional<std::string>(json, "embeddingBase64"),
        optional<std::string>(json, "suggestedName"),
        optional<std::string>(json, "suggestionSource"),
    };
}

}  // namespace tandrel
