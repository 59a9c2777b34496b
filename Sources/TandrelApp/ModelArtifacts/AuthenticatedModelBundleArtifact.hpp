#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Concurrency/Error.hpp"

namespace tandrel {

struct AuthenticatedModelBundleFile {
    std::string relativePath;
    std::int64_t byteCount = 0;
    std::string sha256;

    bool operator==(const AuthenticatedModelBundleFile&) const = default;
};

// A multi-file model pinned by repository, commit and an allowlist of files with their sizes
// and digests; also the content of the ready manifest "bundle.ready.json".
struct AuthenticatedModelBundleArtifact {
    std::int64_t schemaVersion = 1;
    std::string id;
    std::string repository;
    std::string commit;
    std::vector<AuthenticatedModelBundleFile> files;

    // Lower-cases the commit and the digests and sorts the files by path.
    static AuthenticatedModelBundleArtifact make(std::string id, std::string repository, std::string commit,
                                                 std::vector<AuthenticatedModelBundleFile> files);

    bool hasImmutableSource() const;
    // base/<owner>/<name>/resolve/<commit>/<relative path>, only for a listed, safe file.
    std::optional<std::string> downloadURL(const AuthenticatedModelBundleFile& file) const;

    nlohmann::json toJSON() const;
    static std::optional<AuthenticatedModelBundleArtifact> fromJSON(const nlohmann::json& json);

    bool operator==(const AuthenticatedModelBundleArtifact&) const = default;
};

// ASCII letters, digits, "-", "." and "_"; not empty, "." or "..".
bool isSafeBundleComponent(std::string_view component);
// Components joined by single "/", no leading "/", each a safe component.
bool isSafeBundleRelativePath(std::string_view path);

class AuthenticatedModelBundleError : public Error {
public:
    static constexpr const char* kDomain = "AuthenticatedModelBundleError";
    enum class Case { wrongSize, io, invalidManifest, unsafeEntry, unexpectedContents, wrongHash, incompleteInstall };

    static AuthenticatedModelBundleError wrongSize(std::int64_t expected, std::int64_t actual);
    static AuthenticatedModelBundleError io(const std::string& detail);
    static AuthenticatedModelBundleError of(Case errorCase);

    Case errorCase() const noexcept { return case_; }

private:
    AuthenticatedModelBundleError(Case errorCase, std::string description);
    Case case_;
};

}  // namespace tandrel
