#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactLeaseMetadata.hpp"

#include <nlohmann/json.hpp>

namespace tandrel {

std::string TemporaryArtifactLeaseMetadata::encoded() const {
    const nlohmann::json object = {
        {"schemaVersion", schemaVersion},
        {"bundleIdentifier", bundleIdentifier},
        {"supportDirectoryName", supportDirectoryName},
        {"sessionID", sessionID},
        {"createdAt", createdAtMilliseconds},
    };
    return object.dump();
}

std::optional<TemporaryArtifactLeaseMetadata> TemporaryArtifactLeaseMetadata::decoded(std::string_view json) {
    const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto has = [&object](const char* key, bool (nlohmann::json::*kind)() const noexcept) {
        const auto found = object.find(key);
        return found != object.end() && ((*found).*kind)();
    };
    if (!has("schemaVersion", &nlohmann::json::is_number_integer) || !has("bundleIdentifier", &nlohmann::json::is_string) ||
        !has("supportDirectoryName", &nlohmann::json::is_string) || !has("sessionID", &nlohmann::json::is_string) ||
        !has("createdAt", &nlohmann::json::is_number)) {
        return std::nullopt;
    }
    return TemporaryArtifactLeaseMetadata{
        object.at("schemaVersion").get<std::int64_t>(), object.at("bundleIdentifier").get<std::string>(),
        object.at("supportDirectoryName").get<std::string>(), object.at("sessionID").get<std::string>(),
        object.at("createdAt").get<double>()};
}

}  // namespace tandrel
