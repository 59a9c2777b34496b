#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

class AuthenticatedModelArtifactError : public Error {
public:
    static constexpr const char* kDomain = "AuthenticatedModelArtifactError";
    enum class Case { invalidManifest, unsafeFile, wrongSize, wrongHash, incompleteInstall, io };

    static AuthenticatedModelArtifactError invalidManifest(const std::string& artifactID);
    static AuthenticatedModelArtifactError unsafeFile(const std::filesystem::path& file);
    static AuthenticatedModelArtifactError wrongSize(std::int64_t expected, std::int64_t actual);
    static AuthenticatedModelArtifactError wrongHash(const std::string& expected, const std::string& actual);
    static AuthenticatedModelArtifactError incompleteInstall(const std::filesystem::path& folder);
    static AuthenticatedModelArtifactError io(const std::string& detail);

    Case errorCase() const noexcept { return case_; }

private:
    AuthenticatedModelArtifactError(Case errorCase, std::string description);
    Case case_;
};

}  // namespace tandrel
