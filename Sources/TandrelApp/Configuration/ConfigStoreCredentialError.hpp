#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why a save of the settings refused or ended with the credential store in doubt.
class ConfigStoreCredentialError : public Error {
public:
    static constexpr const char* kDomain = "TandrelApp.ConfigStoreCredentialError";
    enum class Case { protectedPlaintextPending, invalidConfigSource, credentialRollbackFailed, credentialCommitAmbiguous };

    explicit ConfigStoreCredentialError(Case errorCase);

    Case errorCase() const noexcept { return static_cast<Case>(code()); }
};

}  // namespace tandrel
