#include "TandrelCore/LibraryRecords/SpeakerRecords.hpp"

#include "TandrelCore/Foundation/JSONFields.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using json_fields::optional;
using json_fields::putOptional;
using json_fields::required;
using json_fields::requiredCase;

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

OrderedJson toJSON(const ActiveSpeakerEventRecord& record) {
    return OrderedJson{{"meetingID", record.meetingID},
                       {"eventIndex", record.eventIndex},
                       {"timestampSeconds", record.timestampSeconds},
                       {"name", record.name}};
}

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

OrderedJson toJSON(const SpeakerPersonMeetingSummary& summary) {
    return OrderedJson{{"id", summary.id},
                       {"title", summary.title},
                       {"startTime", summary.startTime},
                       {"durationSeconds", summary.durationSeconds},
                       {"templateName", summary.templateName},
                       {"source", rawValue(summary.source)},
                       {"hasRecording", summary.hasRecording},
                       {"speechSeconds", summary.speechSeconds}};
}

OrderedJson toJSON(const SpeakerPersonSummary& summary) {
    OrderedJson json = OrderedJson::object();
    json["id"] = summary.id;
    putOptional(json, "name", summary.name);
    json["isOwner"] = summary.isOwner;
    json["hasName"] = summary.hasName;
    putOptional(json, "placeholderLabel", summary.placeholderLabel);
    json["meetingCount"] = summary.meetingCount;
    json["speechSeconds"] = summary.speechSeconds;
    putOptional(json, "lastSeenAt", summary.lastSeenAt);
    json["hasSample"] = summary.hasSample;
    OrderedJson meetings = OrderedJson::array();
    for (const SpeakerPersonMeetingSummary& meeting : summary.meetings) {
        meetings.push_back(toJSON(meeting));
    }
    json["meetings"] = std::move(meetings);
    return json;
}

OrderedJson toJSON(const MeetingSpeakerDisplaySummary& summary) {
    OrderedJson json = OrderedJson::object();
    json["clusterKey"] = summary.clusterKey;
    json["displayLabel"] = summary.displayLabel;
    putOptional(json, "suggestedName", summary.suggestedName);
    putOptional(json, "suggestionSource", summary.suggestionSource);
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

ActiveSpeakerEventRecord activeSpeakerEventRecordFromJSON(const Json& json) {
    return {required<std::int64_t>(json, "meetingID"), required<std::int32_t>(json, "eventIndex"),
            required<double>(json, "timestampSeconds"), required<std::string>(json, "name")};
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

SpeakerPersonMeetingSummary speakerPersonMeetingSummaryFromJSON(const Json& json) {
    return {
        required<std::int64_t>(json, "id"),
        required<std::string>(json, "title"),
        required<std::string>(json, "startTime"),
        required<double>(json, "durationSeconds"),
        required<std::string>(json, "templateName"),
        requiredCase<MeetingSource>(json, "source"),
        required<bool>(json, "hasRecording"),
        required<double>(json, "speechSeconds"),
    };
}

SpeakerPersonSummary speakerPersonSummaryFromJSON(const Json& json) {
    SpeakerPersonSummary summary{
        required<std::string>(json, "id"),
        optional<std::string>(json, "name"),
        required<bool>(json, "isOwner"),
        required<bool>(json, "hasName"),
        optional<std::string>(json, "placeholderLabel"),
        required<std::int64_t>(json, "meetingCount"),
        required<double>(json, "speechSeconds"),
        optional<std::string>(json, "lastSeenAt"),
        required<bool>(json, "hasSample"),
        {},
    };
    const Json& meetings = json.at("meetings");
    if (!meetings.is_array()) {
        throw Json::type_error::create(302, "meetings must be an array", &json);
    }
    for (const Json& meeting : meetings) {
        summary.meetings.push_back(speakerPersonMeetingSummaryFromJSON(meeting));
    }
    return summary;
}

MeetingSpeakerDisplaySummary meetingSpeakerDisplaySummaryFromJSON(const Json& json) {
    return {required<std::string>(json, "clusterKey"), required<std::string>(json, "displayLabel"),
            optional<std::string>(json, "suggestedName"), optional<std::string>(json, "suggestionSource")};
}

}  // namespace tandrel
