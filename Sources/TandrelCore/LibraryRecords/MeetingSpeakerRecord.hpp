#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tandrel {

// One diarization cluster of one meeting. Its embedding is `SpeakerEmbeddingCodec` text.
struct MeetingSpeakerRecord {
    std::int64_t meetingID;
    std::string clusterKey;
    std::string displayLabel;
    std::optional<std::string> profileID;
    std::optional<double> similarity;
    double speechSeconds;
    std::optional<std::string> embeddingBase64;
    std::optional<std::string> suggestedName;
    std::optional<std::string> suggestionSource;

    bool operator==(const MeetingSpeakerRecord&) const = default;
};

// The JSON form keyed by the field names; absent optionals are left out. Decoding requires every
// non-optional key and throws nlohmann::json::exception on the first missing or mistyped one.
nlohmann::ordered_json toJSON(const MeetingSpeakerRecord& record);
MeetingSpeakerRecord meetingSpeakerRecordFromJSON(const nlohmann::json& json);

}  // namespace tandrel
