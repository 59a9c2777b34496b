#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tandrel {

// The voice sample clip of a profile (at most one per profile).
struct SpeakerSampleRecord {
    std::string profileID;
    std::string audioPath;
    std::optional<std::int64_t> sourceMeetingID;
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;
    double seconds;
    std::string createdAt;

    bool operator==(const SpeakerSampleRecord&) const = default;
};

// The JSON form keyed by the field names; absent optionals are left out. Decoding requires every
// non-optional key and throws nlohmann::json::exception on the first missing or mistyped one.
nlohmann::ordered_json toJSON(const SpeakerSampleRecord& record);
SpeakerSampleRecord speakerSampleRecordFromJSON(const nlohmann::json& json);

}  // namespace tandrel
