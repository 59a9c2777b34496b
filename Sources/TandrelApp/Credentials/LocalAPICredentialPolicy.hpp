#pragma once

#include <cstddef>
#include <string>

#include "TandrelApp/Credentials/SecureCredentialAvailability.hpp"

namespace tandrel {

// What the local API does with its stored bearer token.
enum class LocalAPICredentialAction {
    useStored,  // serve with the configured token
    generate,   // make and save a new token
    blocked,    // the stored credential cannot be used: the local API stays stopped
};

// The local API token rules. Stateless; any thread.
class LocalAPICredentialPolicy {
public:
    // `useStored` for an available, non-empty token; `generate` when the token is missing; otherwise `blocked`.
    static LocalAPICredentialAction action(const std::string& token, SecureCredentialAvailability availability);

    // `byteCount` bytes from the system's secure random generator as URL-safe Base64 without padding
    // (43 characters for 32 bytes). Throws SecureCredentialStoreError::unavailable when the generator fails.
    static std::string generateToken(std::size_t byteCount);
};

}  // namespace tandrel
