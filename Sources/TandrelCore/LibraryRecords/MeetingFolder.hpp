#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tandrel {

// One row of the meeting folders table.
struct MeetingFolder {
    std::int64_t id;
    std::string name;
    std::string createdAt;
    bool operator==(const MeetingFolder&) const = default;
};

// The JSON form keyed by the field names, in field order; decoding is strict and throws
// nlohmann::json::exception.
nlohmann::ordered_json toJSON(const MeetingFolder& folder);
MeetingFolder meetingFolderFromJSON(const nlohmann::json& json);

}  // namespace tandrel
