#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactError.hpp"

namespace tandrel {

AuthenticatedModelArtifactError::AuthenticatedModelArtifactError(Case errorCase, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)), case_(errorCase) {}

AuthenticatedModelArtifactError AuthenticatedModelArtifactError::invalidManifest(const std::string& artifactID) {
    return {Case::invalidManifest, "Invalid model artifact manifest: " + artifactID};
}
AuthenticatedModelArtifactError AuthenticatedModelArtifactError::unsafeFile(const std::filesystem::path& file) {
    return {Case::unsafeFile, "Model artifact is not a safe regular file: " + file.string()};
}
AuthenticatedModelArtifactError AuthenticatedModelArtifactError::wrongSize(std::int64_t expected, std::int64_t actual) {
    return {Case::wrongSize, "Model artifact size mismatch: expected " + std::to_string(expected) + " bytes, got " +
                                 std::to_string(actual)};
}
AuthenticatedModelArtifactError AuthenticatedModelArtifactError::wrongHash(const std::string& expected,
                                                                           const std::string& actual) {
    return {Case::wrongHash, "Model artifact checksum mismatch: expected " + expected + ", got " + actual};
}
AuthenticatedModelArtifactError AuthenticatedModelArtifactError::incompleteInstall(const std::filesystem::path& folder) {
    return {Case::incompleteInstall, "Model artifact install is incomplete at " + folder.string()};
}
AuthenticatedModelArtifactError AuthenticatedModelArtifactError::io(const std::string& detail) {
    return {Case::io, "Model artifact I/O failed: " + detail};
}

}  // namespace tandrel
