#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TandrelCore/LibraryRecords/SpeakerPersonMeetingSummary.hpp"

namespace tandrel {

// One person of the people view.
struct SpeakerPersonSummary {
    std::string id;
    std::optional<std::string> name;
    bool isOwner;
    bool hasName;
    std::optional<std::string> placeholderLabel;
    std::int64_t meetingCount;
    double speechSeconds;
    std::optional<std::string> lastSeenAt;
    bool hasSample;
    std::vector<SpeakerPersonMeetingSummary> meetings;

    bool operator==(const SpeakerPersonSummary&) const = default;
};

// The JSON form keyed by the field names; absent optionals are left out. Decoding requires every
// non-optional key and throws nlohmann::json::exception on the first missing or mistyped one.
nlohmann::ordered_json toJSON(const SpeakerPersonSummary& summary);
SpeakerPersonSummary speakerPersonSummaryFromJSON(const nlohmann::json& json);

}  // namespace tandrel
