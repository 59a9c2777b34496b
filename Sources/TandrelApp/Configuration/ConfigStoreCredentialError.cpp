#include "TandrelApp/Configuration/ConfigStoreCredentialError.hpp"

namespace tandrel {

namespace {

const char* descriptionOf(ConfigStoreCredentialError::Case errorCase) {
    switch (errorCase) {
        case ConfigStoreCredentialError::Case::protectedPlaintextPending:
            return "The settings file still holds an API key or token in plain text that could not yet be moved to the "
                   "secure credential store. Make sure the keyring is unlocked and restart the application.";
        case ConfigStoreCredentialError::Case::invalidConfigSource:
            return "The settings file could not be read, so it was not overwritten. Fix or remove config.json and try again.";
        case ConfigStoreCredentialError::Case::credentialRollbackFailed:
            return "The settings could not be saved, and the credentials already stored could not be restored. "
                   "Check the keys in the settings and save them again.";
        case ConfigStoreCredentialError::Case::credentialCommitAmbiguous:
            return "The settings were only partly saved. Check the settings and the stored keys and save them again.";
    }
    return "";
}

}  // namespace

ConfigStoreCredentialError::ConfigStoreCredentialError(Case errorCase)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), descriptionOf(errorCase)) {}

}  // namespace tandrel
