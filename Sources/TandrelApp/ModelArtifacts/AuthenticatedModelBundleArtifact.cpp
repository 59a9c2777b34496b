#include "TandrelApp/ModelArtifacts/AuthenticatedModelBundleArtifact.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"
#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"

namespace tandrel {
namespace {

std::vector<std::string_view> splitKeepingEmpty(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto slash = text.find('/', start);
        pieces.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) {
            return pieces;
        }
        start = slash + 1;
    }
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool isSafeBundleComponent(std::string_view component) {
    return !component.empty() && component != "." && component != ".." &&
           std::all_of(component.begin(), component.end(), [](unsigned char c) {
               return (c < 0x80 && std::isalnum(c)) || c == '-' || c == '.' || c == '_';
           });
}

bool isSafeBundleRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') {
        return false;
    }
    const auto pieces = splitKeepingEmpty(path);
    return std::all_of(pieces.begin(), pieces.end(), isSafeBundleComponent);
}

AuthenticatedModelBundleArtifact AuthenticatedModelBundleArtifact::make(std::string id, std::string repository,
                                                                        std::string commit,
                                                                        std::vector<AuthenticatedModelBundleFile> files) {
    for (auto& file : files) {
        file.sha256 = lowered(file.sha256);
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& left, const auto& right) { return left.relativePath < right.relativePath; });
    return {1, std::move(id), std::move(repository), lowered(std::move(commit)), std::move(files)};
}

bool AuthenticatedModelBundleArtifact::hasImmutableSource() const {
    const auto pieces = splitKeepingEmpty(repository);
    return isHexDigits(commit, 40) && pieces.size() == 2 && isSafeBundleComponent(pieces[0]) &&
           isSafeBundleComponent(pieces[1]);
}

std::optional<std::string> AuthenticatedModelBundleArtifact::downloadURL(const AuthenticatedModelBundleFile& file) const {
    if (std::find(files.begin(), files.end(), file) == files.end() || file.relativePath == "bundle.ready.json" ||
        !hasImmutableSource() || !isSafeBundleRelativePath(file.relativePath)) {
        return std::nullopt;
    }
    return "https://" + ModelHostingService::host() + "/" + repository + "/resolve/" + commit + "/" + file.relativePath;
}

nlohmann::json AuthenticatedModelBundleArtifact::toJSON() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& file : files) {
        list.push_back({{"relativePath", file.relativePath}, {"byteCount", file.byteCount}, {"sha256", file.sha256}});
    }
    return {{"schemaVersion", schemaVersion}, {"id", id}, {"repository", repository}, {"commit", commit}, {"files", list}};
}

std::optional<AuthenticatedModelBundleArtifact> AuthenticatedModelBundleArtifact::fromJSON(const nlohmann::json& json) {
    auto has = [](const nlohmann::json& object, const char* key, auto test) {
        auto found = object.find(key);
        return found != object.end() && test(*found);
    };
    auto isText = [](const nlohmann::json& v) { return v.is_string(); };
    auto isInteger = [](const nlohmann::json& v) { return v.is_number_integer(); };
    if (!json.is_object() || !has(json, "schemaVersion", isInteger) || !has(json, "id", isText) ||
        !has(json, "repository", isText) || !has(json, "commit", isText) ||
        !has(json, "files", [](const nlohmann::json& v) { return v.is_array(); })) {
        return std::nullopt;
    }
    AuthenticatedModelBundleArtifact artifact;
    artifact.schemaVersion = json["schemaVersion"].get<std::int64_t>();
    artifact.id = json["id"].get<std::string>();
    artifact.repository = json["repository"].get<std::string>();
    artifact.commit = json["commit"].get<std::string>();
    for (const auto& entry : json["files"]) {
        if (!entry.is_object() || !has(entry, "relativePath", isText) || !has(entry, "byteCount", isInteger) ||
            !has(entry, "sha256", isText)) {
            return std::nullopt;
        }
        artifact.files.push_back({entry["relativePath"].get<std::string>(), entry["byteCount"].get<std::int64_t>(),
                                  entry["sha256"].get<std::string>()});
    }
    return artifact;
}

AuthenticatedModelBundleError::AuthenticatedModelBundleError(Case errorCase, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)), case_(errorCase) {}

AuthenticatedModelBundleError AuthenticatedModelBundleError::wrongSize(std::int64_t expected, std::int64_t actual) {
    return {Case::wrongSize, "Authenticated model bundle size mismatch: expected " + std::to_string(expected) +
                                 " bytes, got " + std::to_string(actual)};
}

AuthenticatedModelBundleError AuthenticatedModelBundleError::io(const std::string& detail) {
    return {Case::io, "Authenticated model bundle I/O failed: " + detail};
}

AuthenticatedModelBundleError AuthenticatedModelBundleError::of(Case errorCase) {
    switch (errorCase) {
        case Case::invalidManifest: return {errorCase, "Invalid authenticated model bundle manifest"};
        case Case::unsafeEntry: return {errorCase, "Authenticated model bundle contains an unsafe filesystem entry"};
        case Case::unexpectedContents:
            return {errorCase, "Authenticated model bundle contents do not match the allowlist"};
        case Case::wrongHash: return {errorCase, "Authenticated model bundle checksum mismatch"};
        case Case::incompleteInstall: return {errorCase, "Authenticated model bundle installation is incomplete"};
        case Case::wrongSize: return wrongSize(0, 0);
        case Case::io: return io("unknown");
    }
    return {errorCase, "Authenticated model bundle installation is incomplete"};
}

}  // namespace tandrel
