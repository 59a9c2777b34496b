#include "TandrelCore/LibraryRecords/MeetingSpeakerDisplaySummary.hpp"

#include "TandrelCore/Foundation/JSONFields.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using json_fields::optional;
using json_fields::putOptional;
using json_fields::required;

}  // namespace

OrderedJson toJSON(const MeetingSpeakerDisplaySummary& summary) {
    OrderedJson json = OrderedJson::object();
    json["clusterKey"] = summary.clusterKey;
    json["displayLabel"] = summary.displayLabel;
    putOptional(json, "suggestedName", summary.suggestedName);
    putOptional(json, "suggestionSource", summary.suggestionSource);
    return json;
}

MeetingSpeakerDisplaySummary meetingSpeakerDisplaySummaryFromJSON(const Json& json) {
    return {required<std::string>(json, "clusterKey"), required<std::string>(json, "displayLabel"),
            optional<std::string>(json, "suggestedName"), optional<std::string>(json, "suggestionSource")};
}

}  // namespace tandrel
