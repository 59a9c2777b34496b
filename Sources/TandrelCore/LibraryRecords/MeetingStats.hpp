#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tandrel {

// Totals over the finished meetings.
struct MeetingStats {
    std::int64_t totalWords;
    std::int64_t totalMeetings;
    double averageWPM;
    bool operator==(const MeetingStats&) const = default;
};

// The JSON form keyed by the field names, in field order; decoding is strict and throws
// nlohmann::json::exception.
nlohmann::ordered_json toJSON(const MeetingStats& stats);
MeetingStats meetingStatsFromJSON(const nlohmann::json& json);

}  // namespace tandrel
