#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "TandrelCore/LibraryRecords/MeetingSource.hpp"

namespace tandrel {

// One meeting of a person in the people view.
struct SpeakerPersonMeetingSummary {
    std::int64_t id;
    std::string title;
    std::string startTime;
    double durationSeconds;
    std::string templateName;
    MeetingSource source;
    bool hasRecording;
    double speechSeconds;

    bool operator==(const SpeakerPersonMeetingSummary&) const = default;
};

// The JSON form keyed by the field names; absent optionals are left out. Decoding requires every
// non-optional key and throws nlohmann::json::exception on the first missing or mistyped one.
nlohmann::ordered_json toJSON(const SpeakerPersonMeetingSummary& summary);
SpeakerPersonMeetingSummary speakerPersonMeetingSummaryFromJSON(const nlohmann::json& json);

}  // namespace tandrel
