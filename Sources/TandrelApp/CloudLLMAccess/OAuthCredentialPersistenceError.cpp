#include "TandrelApp/CloudLLMAccess/OAuthCredentialPersistenceError.hpp"

namespace tandrel {
namespace {

std::string descriptionOf(OAuthCredentialPersistenceError::Case errorCase) {
    using Case = OAuthCredentialPersistenceError::Case;
    switch (errorCase) {
        case Case::systemCall:
        case Case::canonicalVerificationFailed: return "Sign-in credentials could not be saved securely. Try again.";
        case Case::corruptCanonicalEnvelope:
        case Case::corruptLegacySource:
        case Case::unsafeLegacySource:
            return "Saved sign-in credentials are invalid or unsafe. Sign out to remove them, then sign in again.";
    }
    return "";
}

}  // namespace

OAuthCredentialPersistenceError::OAuthCredentialPersistenceError(Case errorCase, std::int32_t errorNumber)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), descriptionOf(errorCase)),
      case_(errorCase),
      errorNumber_(errorNumber) {}

OAuthCredentialPersistenceError OAuthCredentialPersistenceError::systemCall(std::int32_t errorNumber) {
    return OAuthCredentialPersistenceError(Case::systemCall, errorNumber);
}
OAuthCredentialPersistenceError OAuthCredentialPersistenceError::corruptCanonicalEnvelope() {
    return OAuthCredentialPersistenceError(Case::corruptCanonicalEnvelope, 0);
}
OAuthCredentialPersistenceError OAuthCredentialPersistenceError::corruptLegacySource() {
    return OAuthCredentialPersistenceError(Case::corruptLegacySource, 0);
}
OAuthCredentialPersistenceError OAuthCredentialPersistenceError::unsafeLegacySource() {
    return OAuthCredentialPersistenceError(Case::unsafeLegacySource, 0);
}
OAuthCredentialPersistenceError OAuthCredentialPersistenceError::canonicalVerificationFailed() {
    return OAuthCredentialPersistenceError(Case::canonicalVerificationFailed, 0);
}

}  // namespace tandrel
