#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tandrel {

// One voice profile. The owner's has the id "owner", others a fresh UUID. The store assigns
// `aliasOrdinal` (unique, never reused, absent for the owner) and ignores it in records it writes.
// Its embedding is `SpeakerEmbeddingCodec` text.
struct SpeakerProfileRecord {
    std::string id;
    std::optional<std::string> name;
    bool isOwner;
    std::string embeddingBase64;
    std::int32_t embeddingDim;
    double durationSeconds;
    std::int32_t updateCount;
    // "auto", "owner" or "manual".
    std::string source;
    std::string createdAt;  // datetime('now') form
    std::string updatedAt;
    std::optional<std::int64_t> aliasOrdinal;

    bool operator==(const SpeakerProfileRecord&) const = default;
};

// The JSON form keyed by the field names; absent optionals are left out. Decoding requires every
// non-optional key and throws nlohmann::json::exception on the first missing or mistyped one.
nlohmann::ordered_json toJSON(const SpeakerProfileRecord& record);
SpeakerProfileRecord speakerProfileRecordFromJSON(const nlohmann::json& json);

}  // namespace tandrel
