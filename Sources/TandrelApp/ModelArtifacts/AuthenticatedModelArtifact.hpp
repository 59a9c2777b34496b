#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tandrel {

// The pinned description of one model file: where it comes from (repository and commit) and
// exactly what it is (size and SHA-256).
struct AuthenticatedModelArtifact {
    std::int64_t schemaVersion = 1;
    std::string id;
    std::string repository;
    std::string commit;
    std::string filename;
    std::int64_t byteCount = 0;
    std::string sha256;

    // base + "/" + repository + "/resolve/" + commit + "/" + filename.
    std::string downloadURL() const;
    // https on the model host, a 40-digit commit and no moving branch in the address.
    bool hasImmutableSource() const;

    nlohmann::json toJSON() const;
    // Absent unless every key is present with the right type.
    static std::optional<AuthenticatedModelArtifact> fromJSON(const nlohmann::json& json);

    bool operator==(const AuthenticatedModelArtifact&) const = default;
};

bool isHexDigits(const std::string& text, std::size_t length);

}  // namespace tandrel
