#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactError.hpp"

#include <cstring>
#include <string>

namespace tandrel {

namespace {

std::string describe(DiagnosticArtifactError::Case errorCase, int errorNumber) {
    using ErrorCase = DiagnosticArtifactError::Case;
    switch (errorCase) {
        case ErrorCase::systemCall: return std::string("A file operation failed: ") + std::strerror(errorNumber);
        case ErrorCase::invalidDirectory: return "A private folder is missing, a symbolic link, or not a folder of this user.";
        case ErrorCase::invalidFile: return "A private file is a symbolic link or not a regular file.";
        case ErrorCase::wrongOwner: return "A private file or folder belongs to another user.";
        case ErrorCase::capacityExceeded: return "A diagnostic file has reached its size limit.";
        case ErrorCase::backupExclusionFailed: return "A private file could not be excluded from backups.";
    }
    return "";
}

}  // namespace

DiagnosticArtifactError::DiagnosticArtifactError(Case errorCase, int errorNumber)
    : Error(kDomain, errorCase == Case::systemCall ? errorNumber : static_cast<std::int64_t>(errorCase) + 100000,
            describe(errorCase, errorNumber)),
      case_(errorCase),
      errorNumber_(errorNumber) {}

DiagnosticArtifactError::DiagnosticArtifactError(Case errorCase) : DiagnosticArtifactError(errorCase, 0) {}

DiagnosticArtifactError DiagnosticArtifactError::systemCall(int errorNumber) { return {Case::systemCall, errorNumber}; }

}  // namespace tandrel
