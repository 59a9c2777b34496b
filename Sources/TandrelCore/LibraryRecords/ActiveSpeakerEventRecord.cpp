#include "TandrelCore/LibraryRecords/ActiveSpeakerEventRecord.hpp"

#include "TandrelCore/Foundation/JSONFields.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using json_fields::required;

}  // namespace

OrderedJson toJSON(const ActiveSpeakerEventRecord& record) {
    return OrderedJson{{"meetingID", record.meetingID},
                       {"eventIndex", record.eventIndex},
                       {"timestampSeconds", record.timestampSeconds},
                       {"name", record.name}};
}

ActiveSpeakerEventRecord activeSpeakerEventRecordFromJSON(const Json& json) {
    return {required<std::int64_t>(json, "meetingID"), required<std::int32_t>(json, "eventIndex"),
            required<double>(json, "timestampSeconds"), required<std::string>(json, "name")};
}

}  // namespace tandrel
