#pragma once

#include <cstdint>

#include "Concurrency/Error.hpp"

namespace tandrel {

// The error of the ChatGPT credential persistence and of the legacy credential stores.
class OAuthCredentialPersistenceError : public Error {
public:
    static constexpr const char* kDomain = "TandrelApp.OAuthCredentialPersistenceError";
    enum class Case { systemCall, corruptCanonicalEnvelope, corruptLegacySource, unsafeLegacySource, canonicalVerificationFailed };

    // A file-system call failed with `errorNumber`.
    static OAuthCredentialPersistenceError systemCall(std::int32_t errorNumber);
    static OAuthCredentialPersistenceError corruptCanonicalEnvelope();
    static OAuthCredentialPersistenceError corruptLegacySource();
    // A file, folder or lock failed a safety check, or a quarantined file is left over.
    static OAuthCredentialPersistenceError unsafeLegacySource();
    static OAuthCredentialPersistenceError canonicalVerificationFailed();

    Case errorCase() const noexcept { return case_; }
    std::int32_t errorNumber() const noexcept { return errorNumber_; }
    bool operator==(const OAuthCredentialPersistenceError& other) const {
        return case_ == other.case_ && errorNumber_ == other.errorNumber_;
    }

private:
    OAuthCredentialPersistenceError(Case errorCase, std::int32_t errorNumber);
    Case case_;
    std::int32_t errorNumber_;
};

}  // namespace tandrel
