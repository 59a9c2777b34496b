#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tandrel {

// One observation of the meeting application's active-speaker indicator.
struct ActiveSpeakerEventRecord {
    std::int64_t meetingID;
    std::int32_t eventIndex;
    double timestampSeconds;
    std::string name;

    bool operator==(const ActiveSpeakerEventRecord&) const = default;
};

// The JSON form keyed by the field names; absent optionals are left out. Decoding requires every
// non-optional key and throws nlohmann::json::exception on the first missing or mistyped one.
nlohmann::ordered_json toJSON(const ActiveSpeakerEventRecord& record);
ActiveSpeakerEventRecord activeSpeakerEventRecordFromJSON(const nlohmann::json& json);

}  // namespace tandrel
