#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tandrel {

// What a transcript view needs of a meeting speaker.
struct MeetingSpeakerDisplaySummary {
    std::string clusterKey;
    std::string displayLabel;
    std::optional<std::string> suggestedName;
    std::optional<std::string> suggestionSource;

    bool operator==(const MeetingSpeakerDisplaySummary&) const = default;
};

// The JSON form keyed by the field names; absent optionals are left out. Decoding requires every
// non-optional key and throws nlohmann::json::exception on the first missing or mistyped one.
nlohmann::ordered_json toJSON(const MeetingSpeakerDisplaySummary& summary);
MeetingSpeakerDisplaySummary meetingSpeakerDisplaySummaryFromJSON(const nlohmann::json& json);

}  // namespace tandrel
