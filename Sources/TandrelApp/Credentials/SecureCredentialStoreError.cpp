#include "TandrelApp/Credentials/SecureCredentialStoreError.hpp"

#include <utility>

namespace tandrel {

SecureCredentialStoreError::SecureCredentialStoreError(Case errorCase, std::int32_t status, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)), case_(errorCase), status_(status) {}

SecureCredentialStoreError SecureCredentialStoreError::unavailable(std::int32_t status) {
    return SecureCredentialStoreError(
        Case::unavailable, status,
        "The secure credential store is unavailable (status " + std::to_string(status) +
            "). Make sure a Secret Service provider such as GNOME Keyring is running and its login keyring is unlocked.");
}

SecureCredentialStoreError SecureCredentialStoreError::corrupt() {
    return SecureCredentialStoreError(Case::corrupt, 0,
                                      "A stored credential could not be read because it is not valid text.");
}

SecureCredentialStoreError SecureCredentialStoreError::verificationFailed() {
    return SecureCredentialStoreError(Case::verificationFailed, 0,
                                      "A stored credential did not read back as it was written.");
}

}  // namespace tandrel
