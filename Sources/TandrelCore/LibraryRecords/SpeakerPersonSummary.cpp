#include "TandrelCore/LibraryRecords/SpeakerPersonSummary.hpp"

#include "TandrelCore/Foundation/JSONFields.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using json_fields::optional;
using json_fields::putOptional;
using json_fields::required;

}  // namespace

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

}  // namespace tandrel
