#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why the temporary artifact manager refused a request. Callers log or wrap it.
class TemporaryArtifactManagerError : public Error {
public:
    enum class Case { invalidArtifactExtension, invalidFilesystemEntry, invalidReferencedPath, leaseUnavailable, fileCreationFailed };
    static constexpr const char* kDomain = "TandrelApp.TemporaryArtifactManagerError";

    explicit TemporaryArtifactManagerError(Case errorCase);

    Case errorCase() const noexcept { return case_; }
    bool operator==(const TemporaryArtifactManagerError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace tandrel
