#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tandrel {

// A profile as the saved voice profiles list shows it, without its embedding.
struct SpeakerProfileSummary {
    std::string id;
    std::optional<std::string> name;
    bool isOwner;
    double durationSeconds;
    std::int32_t updateCount;
    std::string source;
    std::string updatedAt;
    std::optional<std::int64_t> aliasOrdinal;

    bool operator==(const SpeakerProfileSummary&) const = default;
};

// The JSON form keyed by the field names; absent optionals are left out. Decoding requires every
// non-optional key and throws nlohmann::json::exception on the first missing or mistyped one.
nlohmann::ordered_json toJSON(const SpeakerProfileSummary& summary);
SpeakerProfileSummary speakerProfileSummaryFromJSON(const nlohmann::json& json);

}  // namespace tandrel
