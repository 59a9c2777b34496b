#include "TandrelCore/LibraryRecords/SpeakerSampleRecord.hpp"

#include "TandrelCore/Foundation/JSONFields.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using json_fields::optional;
using json_fields::putOptional;
using json_fields::required;

}  // namespace

OrderedJson toJSON(const SpeakerSampleRecord& record) {
    OrderedJson json = OrderedJson::object();
    json["profileID"] = record.profileID;
    json["audioPath"] = record.audioPath;
    putOptional(json, "sourceMeetingID", record.sourceMeetingID);
    putOptional(json, "startSeconds", record.startSeconds);
    putOptional(json, "endSeconds", record.endSeconds);
    json["seconds"] = record.seconds;
    json["createdAt"] = record.createdAt;
    return json;
}

SpeakerSampleRecord speakerSampleRecordFromJSON(const Json& json) {
    return {
        required<std::string>(json, "profileID"),
        required<std::string>(json, "audioPath"),
        optional<std::int64_t>(json, "sourceMeetingID"),
        optional<double>(json, "startSeconds"),
        optional<double>(json, "endSeconds"),
        required<double>(json, "seconds"),
        required<std::string>(json, "createdAt"),
    };
}

}  // namespace tandrel
