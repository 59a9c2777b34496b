#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManagerError.hpp"

namespace tandrel {

namespace {

const char* describe(TemporaryArtifactManagerError::Case errorCase) {
    using ErrorCase = TemporaryArtifactManagerError::Case;
    switch (errorCase) {
        case ErrorCase::invalidArtifactExtension: return "A temporary recording needs a non-empty, alphanumeric file extension.";
        case ErrorCase::invalidFilesystemEntry:
            return "A temporary recording folder or file is a symbolic link, of the wrong kind, or not private to this user.";
        case ErrorCase::invalidReferencedPath: return "A path kept from temporary-file clean-up is not absolute.";
        case ErrorCase::leaseUnavailable: return "The lock of this session's temporary recordings could not be taken.";
        case ErrorCase::fileCreationFailed: return "A new temporary recording file could not be created.";
    }
    return "";
}

}  // namespace

TemporaryArtifactManagerError::TemporaryArtifactManagerError(Case errorCase)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), describe(errorCase)), case_(errorCase) {}

}  // namespace tandrel
