#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"
#include "TandrelCore/Foundation/URL.hpp"

namespace tandrel {

bool isHexDigits(const std::string& text, std::size_t length) {
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string AuthenticatedModelArtifact::downloadURL() const {
    const std::string text = ModelHostingService::baseAddress() + "/" + repository + "/resolve/" + commit + "/" + filename;
    return URL::fromString(text) ? text : "file:///invalid-model-artifact-url";
}

bool AuthenticatedModelArtifact::hasImmutableSource() const {
    const std::string url = downloadURL();
    return url.rfind("https://", 0) == 0 && ModelHostingService::hostOf(url) == ModelHostingService::host() &&
           isHexDigits(commit, 40) && url.find("/resolve/main/") == std::string::npos &&
           url.find("/resolve/master/") == std::string::npos;
}

nlohmann::json AuthenticatedModelArtifact::toJSON() const {
    return {{"schemaVersion", schemaVersion}, {"id", id},         {"repository", repository}, {"commit", commit},
            {"filename", filename},           {"byteCount", byteCount}, {"sha256", sha256}};
}

std::optional<AuthenticatedModelArtifact> AuthenticatedModelArtifact::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    auto text = [&](const char* key) -> const nlohmann::json* {
        auto found = json.find(key);
        return found != json.end() && found->is_string() ? &*found : nullptr;
    };
    auto integer = [&](const char* key) -> const nlohmann::json* {
        auto found = json.find(key);
        return found != json.end() && found->is_number_integer() ? &*found : nullptr;
    };
    if (!integer("schemaVersion") || !integer("byteCount") || !text("id") || !text("repository") || !text("commit") ||
        !text("filename") || !text("sha256")) {
        return std::nullopt;
    }
    AuthenticatedModelArtifact artifact;
    artifact.schemaVersion = json["schemaVersion"].get<std::int64_t>();
    artifact.id = json["id"].get<std::string>();
    artifact.repository = json["repository"].get<std::string>();
    artifact.commit = json["commit"].get<std::string>();
    artifact.filename = json["filename"].get<std::string>();
    artifact.byteCount = json["byteCount"].get<std::int64_t>();
    artifact.sha256 = json["sha256"].get<std::string>();
    return artifact;
}

}  // namespace tandrel
