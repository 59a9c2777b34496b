#include "TandrelCore/LibraryRecords/MeetingStats.hpp"

#include "TandrelCore/Foundation/JSONFields.hpp"

namespace tandrel {

namespace {

using json_fields::required;

}  // namespace

nlohmann::ordered_json toJSON(const MeetingStats& stats) {
    return nlohmann::ordered_json{
        {"totalWords", stats.totalWords}, {"totalMeetings", stats.totalMeetings}, {"averageWPM", stats.averageWPM}};
}

MeetingStats meetingStatsFromJSON(const nlohmann::json& json) {
    return {required<std::int64_t>(json, "totalWords"), required<std::int64_t>(json, "totalMeetings"),
            required<double>(json, "averageWPM")};
}

}  // namespace tandrel
