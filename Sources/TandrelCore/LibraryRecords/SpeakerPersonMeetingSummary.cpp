#include "TandrelCore/LibraryRecords/SpeakerPersonMeetingSummary.hpp"

#include "TandrelCore/Foundation/JSONFields.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using json_fields::required;
using json_fields::requiredCase;

}  // namespace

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

}  // namespace tandrel
